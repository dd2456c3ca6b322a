/*
 * Tests HttpClient against a local httplib server from the shared fixture: reason phrases and
 * status texts, client setup checks, sent headers and URL encoding, buffered and streamed bodies,
 * redirect limits, total and restarting time limits, error texts, the proxy environment and use
 * from several threads. Most tests register routes on srv.server() before srv.start(), then build
 * a client with a time limit through make_client and issue requests against srv.url(). Several
 * handlers block on the fixture's gate, so they answer late or not at all within the test's limit.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/text.h"
#include "support/local_server.h"
#include "support/net_support.h"

namespace trelvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Pairs of status and expected phrase, known codes first, then codes that fall between known
// ranges or outside them.
TEST(HttpReasonPhrase, StandardPhrasesAndUnknownCodes) {
    struct Case {
        int status;
        const char* phrase;
    };
    const std::vector<Case> cases = {
        {200, "OK"},
        {203, "Non Authoritative Information"},
        {302, "Found"},
        {404, "Not Found"},
        {413, "Payload Too Large"},
        {418, "I'm a teapot"},
        {422, "Unprocessable Entity"},
        {451, "Unavailable For Legal Reasons"},
        {503, "Service Unavailable"},
        {511, "Network Authentication Required"},
        {306, "<unknown status code>"},
        {509, "<unknown status code>"},
        {419, "<unknown status code>"},
        {999, "<unknown status code>"},
        {0, "<unknown status code>"},
    };
    for (const Case& c : cases) EXPECT_EQ(http_reason_phrase(c.status), c.phrase) << c.status;

    // Exactly these codes have a phrase: a code left out or one too many shows by number.
    std::vector<int> expected_known;
    // Inclusive ranges of codes expected to have a phrase; 306, 419 and 509 fall in the gaps, so
    // they are listed above as unknown.
    const std::pair<int, int> ranges[] = {{100, 103}, {200, 208}, {226, 226}, {300, 305},
                                          {307, 308}, {400, 418}, {421, 426}, {428, 429},
                                          {431, 431}, {451, 451}, {500, 508}, {510, 511}};
    for (const auto& [first, last] : ranges) {
        for (int code = first; code <= last; ++code) expected_known.push_back(code);
    }
    std::vector<int> known;
    // Scanning every code from 0 to 999 collects all codes with a phrase, so one missing or extra
    // code shows as a mismatch of the two vectors.
    for (int code = 0; code < 1000; ++code) {
        if (http_reason_phrase(code) != "<unknown status code>") known.push_back(code);
    }
    EXPECT_EQ(known, expected_known);
    EXPECT_EQ(http_status_error(404), "HTTP 404 Not Found");
    // An unknown code still formats, with the placeholder in place of a phrase.
    EXPECT_EQ(http_status_error(509), "HTTP 509 <unknown status code>");
}

TEST(HttpClientBuild, RejectsAUserAgentThatIsNoHeaderValue) {
    // CR LF inside the User-Agent would start a second header line, so build returns an error
    // string instead of a client.
    const auto refused = HttpClient::build({.user_agent = "bad\r\nX-Injected: 1"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "HTTP client setup failed: invalid User-Agent");
    // An ordinary product token with a parenthesised comment is accepted.
    EXPECT_TRUE(HttpClient::build({.user_agent = "vintorbot/1.0 (x)"}).has_value());
}

using HttpClientTest = test::HttpClientFixture;

TEST_F(HttpClientTest, ReturnsStatusBodyFinalUrlAndContentType) {
    srv.server().Get("/typed", [](const httplib::Request&, httplib::Response& res) {
        // The charset parameter is kept in content_type as sent, not split off.
        res.set_content("hello", "text/html; charset=gbk");
    });
    // An empty body: the server adds no Content-Type.
    srv.server().Get("/untyped",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    // An absolute target with status 301; srv is captured by reference because url() needs the
    // started server's port.
    srv.server().Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(srv.url("/typed"), 301);
    });
    srv.start();
    auto client = make_client(5s);

    auto typed = client->get({.url = srv.url("/moved")});
    ASSERT_TRUE(typed.has_value()) << typed.error().text;
    EXPECT_EQ(typed->status, 200);
    EXPECT_TRUE(typed->ok());
    EXPECT_EQ(typed->body, "hello");
    EXPECT_EQ(typed->final_url, srv.url("/typed"));
    EXPECT_EQ(typed->content_type, "text/html; charset=gbk");

    auto untyped = client->get({.url = srv.url("/untyped")});
    ASSERT_TRUE(untyped.has_value()) << untyped.error().text;
    EXPECT_EQ(untyped->body, "");
    // A missing header gives nullopt, not an empty string.
    EXPECT_EQ(untyped->content_type, std::nullopt);
}

TEST_F(HttpClientTest, SpacesAndNonAsciiBytesInTheUrlArePercentEncoded) {
    std::string target;
    // ".*" matches every path and records the raw request target, before the server decodes it.
    srv.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        target = req.target;
        res.set_content("ok", "text/plain");
    });
    srv.start();
    auto client = make_client(5s);
    // The target holds a space and a CJK character; e.g. the space becomes %20 and the character's
    // three UTF-8 bytes become %e5%9b%be, and lowercasing accepts either hex case.
    auto result = client->get({.url = srv.url("/img/a b 图.jpg")});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->body, "ok");
    EXPECT_EQ(ascii_lower(target), "/img/a%20b%20%e5%9b%be.jpg");
}

TEST_F(HttpClientTest, SendsUserAgentDefaultAcceptAndTheExtraHeader) {
    // The handler writes these on the server thread; the test reads them only after get has
    // returned.
    std::string user_agent, accept, accept_encoding;
    bool has_accept_encoding = false;
    srv.server().Get("/h", [&](const httplib::Request& req, httplib::Response& res) {
        user_agent = req.get_header_value("User-Agent");
        accept = req.get_header_value("Accept");
        has_accept_encoding = req.has_header("Accept-Encoding");
        accept_encoding = req.get_header_value("Accept-Encoding");
        res.set_content("ok", "text/plain");
    });
    srv.start();
    auto client = make_client(5s);

    auto plain = client->get({.url = srv.url("/h")});
    ASSERT_TRUE(plain.has_value()) << plain.error().text;
    EXPECT_EQ(user_agent, "trelvo-test/1.0");
    EXPECT_EQ(accept, "*/*");
    // No decompression is asked for unless a request says so.
    EXPECT_FALSE(has_accept_encoding);

    // extra_header adds one header for this request only; the User-Agent set for the client is
    // still sent.
    auto extra =
        client->get({.url = srv.url("/h"), .extra_header = {{"Accept-Encoding", "identity"}}});
    ASSERT_TRUE(extra.has_value()) << extra.error().text;
    EXPECT_TRUE(has_accept_encoding);
    EXPECT_EQ(accept_encoding, "identity");
    EXPECT_EQ(user_agent, "trelvo-test/1.0");
}

TEST_F(HttpClientTest, StreamedBodyArrivesInChunksAndTheSinkCanStopIt) {
    // One MiB of the repeating alphabet, so a dropped, doubled or reordered chunk changes joined.
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    srv.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    srv.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    srv.start();
    auto client = make_client(5s);

    std::string joined;
    size_t chunks = 0, largest = 0;
    auto streamed = client->get_streamed({.url = srv.url("/big")}, [&](std::string_view chunk) {
        joined += chunk;
        ++chunks;
        largest = std::max(largest, chunk.size());
        return true;
    });
    ASSERT_TRUE(streamed.has_value()) << streamed.error().text;
    EXPECT_EQ(streamed->status, 200);
    // In streamed mode the body stays empty; the bytes go only to the sink.
    EXPECT_TRUE(streamed->body.empty());
    EXPECT_EQ(joined, big);
    EXPECT_GT(chunks, 1u);
    EXPECT_LE(largest, 16384u);

    size_t calls = 0;
    // The sink returns true on calls 1 and 2 and false on call 3 (3 < 3 fails), so the transfer
    // stops after exactly three calls with the "body sink stopped" text.
    auto stopped = client->get_streamed({.url = srv.url("/big")},
                                        [&](std::string_view) { return ++calls < 3; });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().text, "body sink stopped");
    EXPECT_EQ(calls, 3u);

    // An error body never reaches the sink.
    bool called = false;
    // A 404 comes back as a value with its status, and its body is never handed to the sink.
    auto missing = client->get_streamed({.url = srv.url("/missing")}, [&](std::string_view) {
        called = true;
        return true;
    });
    ASSERT_TRUE(missing.has_value()) << missing.error().text;
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, ServerThatNeverAnswersEndsWithTheTimeOutError) {
    // The handler blocks on the gate, so no answer comes within the 1 s limit.
    srv.server().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        gate.wait();
        res.set_content("late", "text/plain");
    });
    srv.start();
    auto client = make_client(1s);

    auto start = Clock::now();
    auto result = client->get({.url = srv.url("/silent")});
    auto elapsed = Clock::now() - start;
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().text.starts_with("error sending request for url (" +
                                                srv.url("/silent") + "): "))
        << result.error().text;
    EXPECT_NE(result.error().text.find("timed out"), std::string::npos) << result.error().text;
    // The lower bound of 900 ms leaves slack for timer rounding; the upper bound shows the limit,
    // not the gate, ended the request.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 5s);
}

TEST_F(HttpClientTest, PerRequestTimeLimitReplacesTheClientsLimit) {
    // 600 ms exceeds the 200 ms client limit but fits the 5 s request limit.
    srv.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(600ms);
        res.set_content("slow", "text/plain");
    });
    srv.server().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        gate.wait();
        res.set_content("late", "text/plain");
    });
    srv.start();

    // A longer limit lets a request outlive the client's short one...
    auto short_client = make_client(200ms);
    auto longer = short_client->get({.url = srv.url("/slow"), .time_limit = 5s});
    ASSERT_TRUE(longer.has_value()) << longer.error().text;
    EXPECT_EQ(longer->body, "slow");

    // ...and a shorter one ends a request the client would still wait for.
    auto long_client = make_client(30s);
    auto start = Clock::now();
    // 300 ms ends the blocked request long before the 30 s client limit would.
    auto shorter = long_client->get({.url = srv.url("/silent"), .time_limit = 300ms});
    EXPECT_FALSE(shorter.has_value());
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(HttpClientTest, FollowsTenRedirectsButNotEleven) {
    // /hop/N redirects to /hop/N-1 until 0, so /hop/10 takes exactly ten hops and /hop/11 eleven.
    srv.server().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        int left = std::stoi(req.matches[1]);
        if (left == 0) {
            res.set_content("arrived", "text/plain");
        } else {
            res.set_redirect("/hop/" + std::to_string(left - 1), 302);
        }
    });
    srv.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        // A redirect to itself never ends, so only the hop limit stops it.
        res.set_redirect("/loop", 302);
    });
    srv.start();
    auto client = make_client(5s);

    auto ten = client->get({.url = srv.url("/hop/10")});
    ASSERT_TRUE(ten.has_value()) << ten.error().text;
    EXPECT_EQ(ten->body, "arrived");
    EXPECT_EQ(ten->final_url, srv.url("/hop/0"));

    for (const char* path : {"/hop/11", "/loop"}) {
        auto result = client->get({.url = srv.url(path)});
        ASSERT_FALSE(result.has_value()) << path;
        EXPECT_TRUE(result.error().text.starts_with("error sending request for url (" +
                                                    srv.url(path) + "): "))
            << result.error().text;
    }
}

TEST_F(HttpClientTest, ErrorStatusIsReturnedWithoutWaitingForItsBody) {
    // A stalled body sent with status 500.
    test::serve_stalled_body(srv.server(), "/broken", gate, 500);
    // A redirect status without a Location is a final answer, not a hop.
    srv.server().Get("/choices", [](const httplib::Request&, httplib::Response& res) {
        // Status 300 with a body but no Location header.
        res.status = 300;
        res.set_content("pick one", "text/html");
    });
    srv.start();
    auto client = make_client(20s);

    auto start = Clock::now();
    // With a 20 s limit, finishing in under 5 s shows the stalled body was not waited for.
    auto result = client->get({.url = srv.url("/broken")});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->status, 500);
    EXPECT_FALSE(result->ok());
    EXPECT_TRUE(result->body.empty());
    EXPECT_LT(Clock::now() - start, 5s);

    auto choices = client->get({.url = srv.url("/choices")});
    ASSERT_TRUE(choices.has_value()) << choices.error().text;
    EXPECT_EQ(choices->status, 300);
    EXPECT_EQ(choices->final_url, srv.url("/choices"));
}

TEST_F(HttpClientTest, SuccessBodyThatStallsEndsWithTheBodyError) {
    test::serve_stalled_body(srv.server(), "/stall", gate);
    srv.start();
    auto client = make_client(1s);

    auto result = client->get({.url = srv.url("/stall")});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "error decoding response body");
}

// With a 1 s limit: headers after 0.6 s, the body's end 0.6 s later. Each phase fits the limit,
// the whole exchange does not.
TEST_F(HttpClientTest, RestartedLimitBoundsHeadersAndBodyEachButTotalLimitBoundsBoth) {
    test::serve_slowly(srv.server(), "/slow", "<p>slow page</p>", "text/html", 600ms, 600ms);
    // The body's limit counts from the final response's headers, not from a redirect's.
    srv.server().Get("/hop", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/slow", 302);
    });
    srv.start();
    // The 1 s limit against 0.6 s for headers and 0.6 s more for the body: 1.2 s in total.
    auto client = make_client(1s);

    struct Case {
        const char* path;
        bool restarts;
        std::string error;  // empty: the page arrives
    };
    // Restarting, both the direct page and the one behind a redirect arrive; with one total limit,
    // the body phase crosses 1 s and fails.
    const std::vector<Case> cases = {
        {"/slow", true, ""},
        {"/hop", true, ""},
        {"/slow", false, "error decoding response body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.restarts ? " restarting" : " total"));
        // body_limit_restarts selects per-phase limits instead of one total limit.
        auto result = client->get({.url = srv.url(c.path), .body_limit_restarts = c.restarts});
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().text;
            EXPECT_EQ(result->status, 200);
            EXPECT_EQ(result->body, "<p>slow page</p>");
            EXPECT_EQ(result->final_url, srv.url("/slow"));
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().text, c.error);
        }
    }
}

// The restarted limit still ends a phase that runs past it, up to about a second late: libcurl
// looks in on an idle transfer about once a second.
TEST_F(HttpClientTest, RestartedLimitEndsASilentServerAndAnswersAnErrorStatusAtOnce) {
    srv.server().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        gate.wait();
        res.set_content("late", "text/plain");
    });
    // The body of an error status is not waited for.
    test::serve_stalled_body(srv.server(), "/broken", gate, 503);
    srv.start();
    auto client = make_client(1s);

    auto start = Clock::now();
    auto silent = client->get({.url = srv.url("/silent"), .body_limit_restarts = true});
    auto elapsed = Clock::now() - start;
    ASSERT_FALSE(silent.has_value());
    EXPECT_TRUE(silent.error().text.starts_with("error sending request for url (" +
                                                srv.url("/silent") + "): "))
        << silent.error().text;
    EXPECT_NE(silent.error().text.find("timed out"), std::string::npos) << silent.error().text;
    // At least the full second, since the limit is measured from the start, and under 1.8 s.
    EXPECT_GE(elapsed, 1s);
    EXPECT_LT(elapsed, 1800ms);  // well before the ceiling of twice the limit

    start = Clock::now();
    // The 503 answer returns within 500 ms, well inside the 1 s limit, without its stalled body.
    auto broken = client->get({.url = srv.url("/broken"), .body_limit_restarts = true});
    ASSERT_TRUE(broken.has_value()) << broken.error().text;
    EXPECT_EQ(broken->status, 503);
    EXPECT_TRUE(broken->body.empty());
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST_F(HttpClientTest, RestartedLimitEndsAStalledBodyAndASlowTrickle) {
    test::serve_stalled_body(srv.server(), "/stall", gate);
    // A body that never pauses long but never ends: the limit bounds the whole read.
    srv.server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
        // Every 200 ms the provider writes three bytes and returns true, so the body never ends
        // and no single pause reaches the limit.
        res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(200ms);
            return sink.write("<p>", 3);
        });
    });
    srv.start();
    auto client = make_client(1s);

    struct Case {
        const char* path;
        std::chrono::milliseconds at_most;
    };
    // A stalled body may be noticed only at the ceiling of twice the limit; a trickle is
    // looked at on every chunk.
    for (const Case& c : {Case{"/stall", 2500ms}, Case{"/trickle", 1800ms}}) {
        SCOPED_TRACE(c.path);
        auto start = Clock::now();
        auto result = client->get({.url = srv.url(c.path), .body_limit_restarts = true});
        auto elapsed = Clock::now() - start;
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text, "error decoding response body");
        EXPECT_GE(elapsed, 1s);
        EXPECT_LT(elapsed, c.at_most);
    }
}

TEST_F(HttpClientTest, RequestsThatCannotBeSentNameTheUrl) {
    srv.start();
    int closed_port = 0;
    {
        // A server started and destroyed inside this scope leaves a port that is expected to
        // refuse connections.
        test::LocalServer gone;
        gone.start();
        closed_port = gone.port();
    }
    auto client = make_client(2s);
    // Three failures of different kinds: text that is no URL, an unsupported scheme and a closed
    // port.
    for (std::string url : {std::string("not a url"), std::string("ftp://127.0.0.1/x"),
                            "http://127.0.0.1:" + std::to_string(closed_port) + "/x"}) {
        auto result = client->get({.url = url});
        ASSERT_FALSE(result.has_value()) << url;
        EXPECT_TRUE(
            result.error().text.starts_with("error sending request for url (" + url + "): "))
            << result.error().text;
        // The text carries a cause after the prefix, not just the prefix.
        EXPECT_GT(result.error().text.size(),
                  ("error sending request for url (" + url + "): ").size());
    }
}

TEST_F(HttpClientTest, ProxyEnvironmentIsIgnored) {
    srv.server().Get("/direct", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("direct", "text/plain");
    });
    srv.start();
    auto client = make_client(3s);

    // Both lower- and upper-case names are pointed at port 1, so the request succeeds only if the
    // client connects directly.
    const char* names[] = {"http_proxy", "https_proxy", "ALL_PROXY",
                           "all_proxy",  "HTTP_PROXY",  "HTTPS_PROXY"};
    // Old values are restored before any assertion, so a failing ASSERT cannot leave the proxy
    // variables set for later tests.
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* old = std::getenv(name);
        saved.push_back(old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, "http://127.0.0.1:1", 1);
    }
    auto result = client->get({.url = srv.url("/direct")});
    for (size_t i = 0; i < std::size(names); ++i) {
        if (saved[i]) {
            setenv(names[i], saved[i]->c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->body, "direct");
}

TEST_F(HttpClientTest, ConcurrentRequestsShareOneClient) {
    srv.server().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // Appended rather than "n" + text: GCC 12 warns falsely (-Wrestrict) on that form.
        std::string body = "n";
        body += req.matches[1].str();
        res.set_content(body, "text/plain");
    });
    srv.start();
    auto client = make_client(5s);

    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    // 8 threads of 10 requests each make 80; the id t * 100 + i is distinct for every request,
    // since i stays below 100.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string id = std::to_string(t * 100 + i);
                auto result = client->get({.url = srv.url("/n/" + id)});
                // The body must echo this request's own id, so an answer swapped between threads
                // is not counted; good is atomic because all threads increment it.
                if (result && result->body.starts_with('n') && result->body.substr(1) == id) ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 80);
}

}  // namespace
}  // namespace trelvo
