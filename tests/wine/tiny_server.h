#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the Windows client tests, on Winsock: one
// thread accepts, each connection gets its request read up to the blank line, then the
// handler writes whatever it likes to the socket, which is closed afterwards.

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace trelvo::test {

class TinyServer {
  public:
    // `request` is the request head, request line and headers.
    using Handler = std::function<void(SOCKET client, const std::string& request)>;

    explicit TinyServer(Handler handler);
    ~TinyServer();
    TinyServer(const TinyServer&) = delete;
    TinyServer& operator=(const TinyServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Sends all of `bytes`; false once the client has gone.
    static bool send_all(SOCKET client, const std::string& bytes);

  private:
    void serve();

    Handler handler_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace trelvo::test
