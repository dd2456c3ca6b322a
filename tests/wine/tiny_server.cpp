/*
 * Runs a loopback TCP server for tests on a port the system picks. The constructor binds and
 * listens, then runs serve on a background thread, which gives each accepted connection its own
 * thread: it reads up to the blank line ending the headers, hands the socket and the bytes to the
 * handler, then ends the send side and closes. The destructor sets stopping_ and closes the
 * listener so the blocked accept fails, then joins serve, which joins every connection thread
 * first.
 */
#include "tiny_server.h"

#include <ws2tcpip.h>

#include <vector>

namespace trelvo::test {

TinyServer::TinyServer(Handler handler) : handler_(std::move(handler)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back.
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener_, 16);
    int length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TinyServer::~TinyServer() {
    stopping_ = true;
    closesocket(listener_);
    thread_.join();
    WSACleanup();
}

bool TinyServer::send_all(SOCKET client, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop resumes from the first unsent byte.
        const int n = send(client, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void TinyServer::serve() {
    std::vector<std::thread> connections;
    while (!stopping_) {
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) break;
        // One thread per connection, so a handler that stalls does not hold up the next.
        connections.emplace_back([this, client] {
            std::string request;
            char buffer[4096];
            // Bytes past the header end that came in the same read stay in request; a closed or
            // failed connection ends the loop early.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = recv(client, buffer, sizeof(buffer), 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            handler_(client, request);
            // Ending the send side first lets the client see the end of the response before the
            // socket closes.
            shutdown(client, SD_SEND);
            closesocket(client);
        });
    }
    for (auto& connection : connections) connection.join();
}

}  // namespace trelvo::test
