// The client over TLS: which certificates it accepts, where redirects may lead from https,
// that its connections are kept for the next request and the CA bundle is read once.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "support/local_server.h"
#include "tls_test_env.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

// The certificates are issued for this IP address as their subject alt name, so the client's host
// check passes against the address.
constexpr const char* kServedBy = "127.0.0.1";

// A failed build is recorded as a non-fatal failure, and null is returned so the caller's
// ASSERT_TRUE(client) ends the test.
std::shared_ptr<HttpClient> make_client() {
    auto client = HttpClient::build({"trelvo-test", 10s});
    if (!client) ADD_FAILURE() << client.error();
    return client ? *client : nullptr;
}

// The remote ports a server saw requests from: one per connection.
class ConnectionLog {
  public:
    // Each TCP connection has its own client port, so distinct ports count connections while
    // requests_ counts every request. Five requests over one connection give 5 and 1.
    void saw(int remote_port) {
        // Handlers may run on the server's threads, so every access is locked.
        std::lock_guard lock(mutex_);
        ports_.insert(remote_port);
        ++requests_;
    }
    size_t connections() {
        std::lock_guard lock(mutex_);
        return ports_.size();
    }
    int requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    std::mutex mutex_;
    std::set<int> ports_;
    int requests_ = 0;
};

void serve_page(httplib::Server& server, ConnectionLog& log) {
    // Echoes the digits after /page: /page7 answers "page7", and a bare /page answers "page".
    // `log` is captured by reference, so it must outlive the requests served.
    server.Get(R"(/page(\d*))", [&log](const httplib::Request& req, httplib::Response& res) {
        log.saw(req.remote_port);
        res.set_content("page" + std::string(req.matches[1]), "text/html; charset=utf-8");
    });
}

TEST_F(HttpsTest, ACertificateOfTheSystemsTrustedCaIsAccepted) {
    LocalTlsServer server(tls_env().trusted_ca.issue(std::string("IP:") + kServedBy));
    ConnectionLog log;
    serve_page(server.server(), log);
    server.start();
    auto client = make_client();
    ASSERT_TRUE(client);
    auto result = client->get({.url = server.url("/page1")});
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "page1");
    EXPECT_EQ(result->final_url, server.url("/page1"));
    EXPECT_EQ(result->content_type, "text/html; charset=utf-8");
}

// A refused certificate ends the exchange before any request is sent.
TEST_F(HttpsTest, AnUntrustedOrMisnamedCertificateIsRefused) {
    // Each case gets its own server because each needs a different certificate. The trusted-CA
    // case keeps the IP name and changes only the name the certificate carries.
    struct Case {
        const char* what;
        const TestCa& issuer;
        std::string subject_alt_name;
    } cases[] = {
        {"unknown CA", tls_env().unknown_ca, std::string("IP:") + kServedBy},
        {"wrong host name", tls_env().trusted_ca, "DNS:wrong-host.example"},
    };
    for (const Case& c : cases) {
        LocalTlsServer server(c.issuer.issue(c.subject_alt_name));
        ConnectionLog log;
        serve_page(server.server(), log);
        server.start();
        auto client = make_client();
        ASSERT_TRUE(client);
        const std::string url = server.url("/page");
        auto result = client->get({.url = url});
        // The handshake fails before any HTTP is exchanged. The log must therefore show zero
        // requests, and the error is of kind Send.
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().kind, HttpErrorKind::Send) << c.what;
        EXPECT_TRUE(
            result.error().text.starts_with("error sending request for url (" + url + "): "))
            << c.what << ": " << result.error().text;
        EXPECT_EQ(log.requests(), 0) << c.what;
    }
}

// A request that starts on https never leaves it, whichever redirect status leads away;
// the plain address is never asked.
TEST_F(HttpsTest, ARedirectFromHttpsToHttpIsRefused) {
    LocalServer plain;
    std::atomic<int> plain_requests{0};
    plain.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++plain_requests;
        res.set_content("plain", "text/plain");
    });
    plain.start();
    LocalTlsServer secure(tls_env().trusted_ca.issue(std::string("IP:") + kServedBy));
    // The status is taken from the path, so /go/307 answers 307 with a Location on the plain
    // server.
    secure.server().Get(R"(/go/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_header("Location", plain.url("/landing"));
    });
    secure.start();
    auto client = make_client();
    ASSERT_TRUE(client);
    // Each of the five redirect statuses is tried on the same client.
    for (int status : {301, 302, 303, 307, 308}) {
        const std::string url = secure.url("/go/" + std::to_string(status));
        auto result = client->get({.url = url});
        // The message after << is only built when the assertion fails, that is, when result holds
        // a value, so result-> is valid there.
        ASSERT_FALSE(result) << status << " reached " << result->final_url;
        EXPECT_EQ(result.error().kind, HttpErrorKind::Send) << status;
        EXPECT_TRUE(result.error().text.starts_with("error sending request for url (" + url))
            << result.error().text;
    }
    // Checked once after all five statuses: the plain server must never have been reached.
    EXPECT_EQ(plain_requests.load(), 0);
}

// Redirects that stay on https, or go up from http to https, are followed.
TEST_F(HttpsTest, ARedirectToHttpsIsFollowed) {
    // The target and the redirecting server share one certificate, so both pass the host check on
    // the same address.
    const TlsIdentity identity = tls_env().trusted_ca.issue(std::string("IP:") + kServedBy);
    LocalTlsServer target(identity);
    ConnectionLog log;
    serve_page(target.server(), log);
    target.start();
    LocalTlsServer secure(identity);
    LocalServer plain;
    auto redirect_to = [](std::string location) {
        return [location](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", location);
        };
    };
    // The relative Location resolves against the secure server. /same-origin therefore takes two
    // hops, to /elsewhere and then to the target.
    secure.server().Get("/same-origin", redirect_to("/elsewhere"));
    secure.server().Get("/elsewhere", redirect_to(target.url("/page2")));
    secure.server().Get("/other-origin", redirect_to(target.url("/page3")));
    plain.server().Get("/up", redirect_to(target.url("/page4")));
    secure.start();
    plain.start();
    auto client = make_client();
    ASSERT_TRUE(client);
    struct Case {
        std::string start;
        std::string final_url;
        std::string body;
    } cases[] = {
        {secure.url("/same-origin"), target.url("/page2"), "page2"},
        {secure.url("/other-origin"), target.url("/page3"), "page3"},
        {plain.url("/up"), target.url("/page4"), "page4"},
    };
    // final_url must name the last hop, not the start.
    for (const Case& c : cases) {
        auto result = client->get({.url = c.start});
        ASSERT_TRUE(result) << c.start << ": " << result.error().text;
        EXPECT_EQ(result->status, 200) << c.start;
        EXPECT_EQ(result->final_url, c.final_url);
        EXPECT_EQ(result->body, c.body);
    }
}

// Requests one after another go over one kept connection, each on a fresh transfer.
TEST_F(HttpsTest, SequentialRequestsShareOneConnection) {
    LocalTlsServer server(tls_env().trusted_ca.issue(std::string("IP:") + kServedBy));
    ConnectionLog log;
    serve_page(server.server(), log);
    server.start();
    auto client = make_client();
    ASSERT_TRUE(client);
    // The log then shows 5 requests over a single remote port.
    for (int i = 0; i < 5; ++i) {
        auto result = client->get({.url = server.url("/page" + std::to_string(i))});
        ASSERT_TRUE(result) << result.error().text;
        EXPECT_EQ(result->body, "page" + std::to_string(i));
    }
    EXPECT_EQ(log.requests(), 5);
    EXPECT_EQ(log.connections(), 1u);
}

// Counts the times a file is opened, from now on.
class OpenCounter {
  public:
    // The watch is non-blocking, so opens() stops when no events are left instead of waiting for
    // more.
    explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
        // Closes are watched too, so that two opens are never merged into one event.
        if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
    }
    ~OpenCounter() {
        if (fd_ >= 0) close(fd_);
    }
    // False when inotify could not start or the path could not be watched, for example because the
    // file does not exist.
    bool watching() const { return watch_ >= 0; }
    int opens() {
        int count = 0;
        // Aligned so the event headers can be read in place.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return count;
            for (ssize_t at = 0; at < n;) {
                auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++count;
                // Events vary in length: a header plus `len` bytes of name. Stepping by both lands
                // on the next header.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int fd_;
    int watch_ = -1;
};

// The CA bundle is parsed once, not once per request or per connection: new connections to
// other servers, one request after another, reuse what was parsed.
TEST_F(HttpsTest, TheCaBundleIsReadOnceForRequestsOneAfterAnother) {
    std::vector<std::unique_ptr<LocalTlsServer>> servers;
    ConnectionLog log;
    // Four servers on their own ports force four separate connections, each needing certificate
    // checks.
    for (int i = 0; i < 4; ++i) {
        servers.push_back(std::make_unique<LocalTlsServer>(
            tls_env().trusted_ca.issue(std::string("IP:") + kServedBy)));
        serve_page(servers.back()->server(), log);
        servers.back()->start();
    }
    auto client = make_client();
    ASSERT_TRUE(client);
    // Created after the client is built, so only opens made while requests run are counted.
    OpenCounter bundle(system_ca_bundle());
    ASSERT_TRUE(bundle.watching());
    for (int round = 0; round < 2; ++round) {
        for (auto& server : servers) {
            auto result = client->get({.url = server->url("/page")});
            ASSERT_TRUE(result) << result.error().text;
        }
    }
    // Two rounds over four servers give 8 requests on 4 connections, so the second round reused
    // each kept connection. The single open of the bundle then covers all of them.
    EXPECT_EQ(log.connections(), servers.size());
    EXPECT_EQ(bundle.opens(), 1);
}

// Many jobs at once on one client, over TLS: every answer reaches its own caller.
TEST_F(HttpsTest, ConcurrentRequestsEachGetTheirOwnAnswer) {
    LocalTlsServer server(tls_env().trusted_ca.issue(std::string("IP:") + kServedBy));
    ConnectionLog log;
    serve_page(server.server(), log);
    server.start();
    auto client = make_client();
    ASSERT_TRUE(client);
    constexpr int kThreads = 8;
    constexpr int kEach = 4;
    // Each thread writes only its own slot, so no lock is needed. Only a thread's last failure is
    // kept.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Ids never collide: thread 3, request 2 asks for /page302 and must get "page302".
                std::string id = std::to_string(t * 100 + i);
                auto result = client->get({.url = server.url("/page" + id)});
                if (!result) {
                    failures[t] = result.error().text;
                } else if (result->body != "page" + id) {
                    failures[t] = "answer of another request: " + result->body;
                }
            }
        });
    }
    // All threads are joined before `failures` is read.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(log.requests(), kThreads * kEach);
}

}  // namespace
}  // namespace trelvo::test
