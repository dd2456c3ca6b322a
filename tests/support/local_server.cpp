#include "local_server.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace trelvo::test {

LocalServer::LocalServer() : LocalServer(std::make_unique<httplib::Server>(), "http") {}

LocalServer::LocalServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : server_(std::move(server)), scheme_(std::move(scheme)) {
    // An idle kept-alive connection would hold the server's shutdown for the default 5 s.
    server_->set_keep_alive_timeout(1);
}

LocalServer::~LocalServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void LocalServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a local port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket already listens after bind; wait for the accept loop anyway.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LocalServer::origin() const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace trelvo::test
