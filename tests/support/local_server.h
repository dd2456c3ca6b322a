#pragma once
// A real HTTP server on 127.0.0.1 for network tests, on a free port, running on its own
// thread until the object is destroyed.

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace trelvo::test {

class LocalServer {
  public:
    LocalServer();
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Register handlers before start(): server().Get("/x", ...).
    httplib::Server& server() { return *server_; }
    // Binds and starts serving; returns once the server accepts connections.
    void start();
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" ("https" for a TLS server)
    std::string origin() const;
    std::string url(const std::string& path) const { return origin() + path; }

  protected:
    // A server of another kind (TLS), reached under `scheme`.
    LocalServer(std::unique_ptr<httplib::Server> server, std::string scheme);

  private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace trelvo::test
