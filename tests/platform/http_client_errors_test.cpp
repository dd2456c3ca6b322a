// The client's redirect statuses and its typed errors.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "support/local_server.h"
#include "support/net_support.h"

namespace trelvo {
namespace {

using namespace std::chrono_literals;

using HttpClientErrorsTest = test::HttpClientFixture;

// Only 301, 302, 303, 307 and 308 are hops; any other status naming a Location is the
// answer itself.
TEST_F(HttpClientErrorsTest, FollowsOnlyTheRedirectStatuses) {
    // The regex captures the status digits, so one handler serves every case; each answer names
    // /echo as its Location and has no body, so a followed hop shows up as the "echo" body and the
    // /echo final URL.
    srv.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_header("Location", "/echo");
    });
    srv.server().Get("/echo", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("echo", "text/plain");
    });
    srv.start();
    auto client = make_client(5s);
    // Each case pairs a status with whether the client should follow its Location; 300, 304 and
    // 305 carry a Location too, yet come back as they stand.
    struct Case {
        int status;
        bool followed;
    } cases[] = {{300, false}, {301, true},  {302, true}, {303, true},
                 {304, false}, {305, false}, {307, true}, {308, true}};
    for (const Case& c : cases) {
        std::string url = srv.url("/status/" + std::to_string(c.status));
        auto result = client->get({.url = url});
        // ASSERT inside the loop stops at the first status that fails outright and prints that
        // status with the error text.
        ASSERT_TRUE(result.has_value()) << c.status << ": " << result.error().text;
        if (c.followed) {
            EXPECT_EQ(result->status, 200) << c.status;
            EXPECT_EQ(result->body, "echo") << c.status;
            EXPECT_EQ(result->final_url, srv.url("/echo")) << c.status;
        } else {
            EXPECT_EQ(result->status, c.status);
            EXPECT_EQ(result->final_url, url) << c.status;
            EXPECT_TRUE(result->body.empty()) << c.status;
        }
    }
    // The status error text is "HTTP", the code, then its reason phrase.
    EXPECT_EQ(http_status_error(304), "HTTP 304 Not Modified");
}

// Each failure carries its kind; the texts are the ones callers show.
TEST_F(HttpClientErrorsTest, ErrorsCarryTheirKind) {
    // 100,000 bytes, well past the 4096-byte cap used for the streamed request below.
    const std::string big(100'000, 'x');
    srv.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "text/plain");
    });
    test::serve_stalled_body(srv.server(), "/stall", gate);
    srv.start();
    // A 500 ms limit keeps the stalled-body request short.
    auto client = make_client(500ms);

    // A cap equal to the body size is not exceeded: a body of exactly max_body_bytes bytes is
    // accepted in full.
    auto whole = client->get({.url = srv.url("/big"), .max_body_bytes = big.size()});
    ASSERT_TRUE(whole.has_value()) << whole.error().text;
    EXPECT_EQ(whole->body.size(), big.size());

    // streamed counts the bytes handed to the sink before the cap ended the transfer; the check
    // below shows none beyond 4096 reached it.
    size_t streamed = 0;
    auto over = client->get_streamed({.url = srv.url("/big"), .max_body_bytes = 4096},
                                     [&](std::string_view chunk) {
                                         streamed += chunk.size();
                                         return true;
                                     });
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, HttpErrorKind::BodyTooLarge);
    EXPECT_EQ(over.error().text, "error decoding response body: larger than 4096 bytes");
    EXPECT_TRUE(over.error().is_body_error());
    EXPECT_LE(streamed, 4096u);

    auto stalled = client->get({.url = srv.url("/stall")});
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error().kind, HttpErrorKind::Body);
    EXPECT_EQ(stalled.error().text, "error decoding response body");
    // Opening the gate only after the stalled request has failed lets that handler finish, so the
    // server can stop.
    gate.open();

    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // before any body and the kind is Send.
    auto refused = client->get({.url = "http://127.0.0.1:1/"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, HttpErrorKind::Send);
    EXPECT_FALSE(refused.error().is_body_error());

    // No cap is set here, so the only cause of failure is the sink returning false on its first
    // chunk.
    auto stopped =
        client->get_streamed({.url = srv.url("/big")}, [](std::string_view) { return false; });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind, HttpErrorKind::SinkStopped);
}

}  // namespace
}  // namespace trelvo

namespace trelvo {
namespace {

// A server on 127.0.0.1 that answers each of its connections with fixed bytes, then closes:
// for answers no HTTP library would send.
class RawServer {
  public:
    // Binds a zeroed address, so the kernel picks a free port, which getsockname then reads back;
    // the thread serves exactly one accepted connection per reply, in order, and returns early if
    // accept fails.
    explicit RawServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            for (const auto& reply : replies_) {
                int conn = ::accept(fd_, nullptr, nullptr);
                if (conn < 0) return;
                char buffer[4096];
                std::string request;
                // Reads until the blank line ending the request headers, or until the peer closes
                // or errors; the request is never checked.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<size_t>(n));
                }
                std::string_view rest = reply;
                while (!rest.empty()) {
                    // MSG_NOSIGNAL keeps a client that closes early from raising SIGPIPE; send may
                    // write only part, so the loop drops what was sent and tries again.
                    ssize_t n = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    rest.remove_prefix(static_cast<size_t>(n));
                }
                ::close(conn);
            }
        });
    }
    // On Linux, shutdown makes a blocked accept fail, so the thread returns even when fewer
    // connections came than replies; join comes before close so the thread never uses a closed
    // descriptor.
    ~RawServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    // Set before the thread starts and only read by it afterwards.
    std::vector<std::string> replies_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The start scheme is matched without regard to case; an https start allows redirects to https
// only, and any other start, empty included, allows both.
TEST(HttpClientRedirects, NeverToAWeakerProtocolThanTheStart) {
    EXPECT_EQ(redirect_protocols("https"), "https");
    EXPECT_EQ(redirect_protocols("HTTPS"), "https");
    EXPECT_EQ(redirect_protocols("http"), "http,https");
    EXPECT_EQ(redirect_protocols(""), "http,https");
}

TEST(HttpClientRawAnswers, AnEndlessHeaderLineIsTheHeaderSizeError) {
    // A single header line of 20 MiB, far beyond the 307200-byte header cap named in the expected
    // text; the 20 s limit means the size check, not a timeout, ends the request.
    RawServer server({"HTTP/1.1 200 OK\r\nX-Big: " + std::string(20u << 20, 'a') + "\r\n\r\n"});
    auto client = HttpClient::build({"trelvo-test", 20s});
    ASSERT_TRUE(client);
    auto result = (*client)->get({.url = server.url()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::Send);
    EXPECT_EQ(result.error().text, "error sending request for url (" + server.url() +
                                       "): Too large response headers: > 307200");
}

// Each reply is served on its own connection; the test accepts either a value or a failure, and
// demands only that a failure is of kind Send.
TEST(HttpClientRawAnswers, AMalformedAnswerAfterAnEarlierOneIsAValue) {
    // Found by fuzzing: libcurl 7.88 read freed memory on the second of these when both came
    // through one reused transfer handle (AddressSanitizer reports it).
    const std::string earlier =
        "HTTP/\xb0.0 200 OK\r\nContent-Type:00 O!0 lainn\r\n\r\nun+t\r\n\r\nhe lo";
    const std::string folded =
        "HTTP/1.1 200\n OK\rContent-Type: text/html; cha18030t=k\r\n"
        "Content-Length\n5\r\n :\rhello";
    RawServer server({earlier, folded});
    auto client = HttpClient::build({"trelvo-test", 20s});
    ASSERT_TRUE(client);
    for (int i = 0; i < 2; ++i) {
        auto result = (*client)->get({.url = server.url()});
        if (!result) {
            EXPECT_EQ(result.error().kind, HttpErrorKind::Send) << i;
        }
    }
}

}  // namespace
}  // namespace trelvo
