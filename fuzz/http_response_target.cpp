// Bytes a server sends back, as the HTTP client takes them: a server on 127.0.0.1 answers
// each connection with the input, then closes it. Both the whole-body and the streamed
// reads run, and a 2xx body is decoded as a page would be.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/charset.h"
#include "platform/http_client.h"

namespace {

class RawServer {
  public:
    RawServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::abort();
        }
        port_ = ntohs(addr.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return port_; }

    void set_reply(std::string reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }

  private:
    void serve() {
        while (true) {
            int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) continue;
            // Read the request head, then answer whatever it asked.
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string reply;
            {
                std::lock_guard lock(mutex_);
                reply = reply_;
            }
            std::string_view rest = reply;
            while (!rest.empty()) {
                ssize_t n = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                rest.remove_prefix(static_cast<size_t>(n));
            }
            ::shutdown(conn, SHUT_WR);
            while (::recv(conn, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(conn);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string reply_;
};

// A redirect may only lead back to this server: every "location" header name, in any case,
// is spoilt so the client never follows one off the host.
void spoil_locations(std::string& bytes) {
    static constexpr std::string_view kName = "location";
    for (size_t i = 0; i + kName.size() <= bytes.size(); ++i) {
        size_t k = 0;
        while (k < kName.size() && (static_cast<unsigned char>(bytes[i + k]) | 0x20) == kName[k]) {
            ++k;
        }
        if (k == kName.size()) bytes[i] = 'x';
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RawServer server;
    static auto client = [] {
        auto built = trelvo::HttpClient::build({"fuzz", std::chrono::seconds(2)});
        if (!built) std::abort();
        return *built;
    }();
    std::string reply(reinterpret_cast<const char*>(data), size);
    spoil_locations(reply);
    server.set_reply(std::move(reply));

    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    trelvo::HttpRequest request{.url = url, .max_body_bytes = 1 << 20};
    if (auto response = client->get(request); response && response->ok()) {
        trelvo::decode_body(response->content_type, response->body);
    }
    request.body_limit_restarts = true;
    size_t streamed = 0;
    (void)client->get_streamed(request, [&](std::string_view chunk) {
        streamed += chunk.size();
        return streamed < 4096;
    });
    return 0;
}
