// The WinHTTP client against a real server on 127.0.0.1: what goes out, what comes back,
// redirects, error statuses, streaming, the body size bound, and the time limits.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "tiny_server.h"

namespace trelvo {
namespace {

using test::TinyServer;
using namespace std::chrono_literals;

// Each header passed in must end with its own "\r\n", since it is joined straight onto the next
// line; for example response("200 OK", "", "ok") gives "HTTP/1.1 200 OK\r\nContent-Length:
// 2\r\nConnection: close\r\n\r\nok".
std::string response(std::string_view status, std::string_view headers, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headers) +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

// The limit defaults to 5000ms; the timeout tests pass 500ms or 800ms so that a stalled server
// outlasts it.
std::shared_ptr<HttpClient> client(std::chrono::milliseconds limit = 5000ms) {
    auto built = HttpClient::build({"trelvo-test/1.0 (contact: 127.0.0.1)", limit});
    EXPECT_TRUE(built) << built.error();
    return *built;
}

std::string header_line(const std::string& request, std::string_view name) {
    const size_t at = request.find("\r\n" + std::string(name) + ": ");
    if (at == std::string::npos) return {};
    const size_t start = at + 2;
    return request.substr(start, request.find("\r\n", start) - start);
}

// The request to /old is answered with a redirect, so seen only ever holds the redirected request;
// the body's non-ASCII byte checks that the bytes come back as sent, with no charset conversion.
TEST(WinHttpClient, SendsItsHeadersAndReadsStatusTypeBodyAndFinalUrl) {
    std::string seen;
    TinyServer server([&](SOCKET s, const std::string& request) {
        if (request.starts_with("GET /old ")) {
            TinyServer::send_all(s, response("302 Found", "Location: /page%20x?q=1\r\n", ""));
            return;
        }
        seen = request;
        TinyServer::send_all(
            s, response("200 OK", "Content-Type: text/html; charset=gbk\r\n", "\xC4\xE3 body"));
    });
    auto got = client()->get({server.origin() + "/old", {{"Accept-Encoding", "identity"}}});
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->final_url, server.origin() + "/page%20x?q=1");
    EXPECT_EQ(got->content_type, "text/html; charset=gbk");
    EXPECT_EQ(got->body, "\xC4\xE3 body");
    EXPECT_TRUE(seen.starts_with("GET /page%20x?q=1 HTTP/1.1\r\n")) << seen;
    EXPECT_EQ(header_line(seen, "User-Agent"), "User-Agent: trelvo-test/1.0 (contact: 127.0.0.1)");
    EXPECT_EQ(header_line(seen, "Accept"), "Accept: */*");
    EXPECT_EQ(header_line(seen, "Accept-Encoding"), "Accept-Encoding: identity");
}

// Every answer redirects to /again, so the chain never ends on its own and only the client's
// redirect cap stops it.
TEST(WinHttpClient, EndlessRedirectsStopAfterTenAndProxySettingsAreIgnored) {
    int requests = 0;
    TinyServer server([&](SOCKET s, const std::string&) {
        ++requests;
        TinyServer::send_all(s, response("302 Found", "Location: /again\r\n", ""));
    });
    // A proxy named in the environment would refuse every connection; it must not be used.
    SetEnvironmentVariableW(L"http_proxy", L"http://127.0.0.1:1");
    // Both spellings are set, so the proxy is ignored whichever of them a proxy lookup would read.
    SetEnvironmentVariableW(L"HTTP_PROXY", L"http://127.0.0.1:1");
    auto got = client()->get({server.origin() + "/start"});
    // The variables are process-wide, so they are cleared straight after the call and do not reach
    // later tests.
    SetEnvironmentVariableW(L"http_proxy", nullptr);
    SetEnvironmentVariableW(L"HTTP_PROXY", nullptr);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, HttpErrorKind::Send);
    EXPECT_EQ(got.error().text, "error sending request for url (" + server.origin() +
                                    "/start): Maximum (10) redirects followed");
    // 11 is the request to /start plus ten followed redirects; an eleventh redirect is refused
    // rather than followed.
    EXPECT_EQ(requests, 11);
}

TEST(WinHttpClient, SpacesAndNonAsciiInTheUrlArePercentEncoded) {
    std::string seen;
    TinyServer server([&](SOCKET s, const std::string& request) {
        seen = request.substr(0, request.find("\r\n"));
        TinyServer::send_all(s, response("200 OK", "", "ok"));
    });
    // A space and raw UTF-8 bytes in the path must go out percent-encoded, byte by byte, as the
    // expected request line shows.
    auto got = client()->get({server.origin() + "/images/a b/\xE6\x8A\xA5.jpg"});
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(seen, "GET /images/a%20b/%E6%8A%A5.jpg HTTP/1.1");
    // This response names no Content-Type, so the field stays empty instead of holding a default
    // type.
    EXPECT_FALSE(got->content_type);
}

// The Windows client sends what the Linux one sends: no cookie the server set, no fragment
// (also not after a redirect), and a redirect's raw non-ASCII bytes percent-encoded.
TEST(WinHttpClient, SendsNoCookieNoFragmentAndEncodesRawLocationBytes) {
    // The lock guards seen between the server's handler, which appends each request, and the
    // test's reads.
    std::vector<std::string> seen;
    std::mutex seen_lock;
    TinyServer server([&](SOCKET s, const std::string& request) {
        {
            std::lock_guard<std::mutex> lock(seen_lock);
            seen.push_back(request);
        }
        if (request.starts_with("GET /cookie ")) {
            TinyServer::send_all(s, response("200 OK", "Set-Cookie: visited=1; Path=/\r\n", "c"));
        } else if (request.starts_with("GET /hop ")) {
            TinyServer::send_all(s, response("302 Found", "Location: /target#part\r\n", ""));
        } else if (request.starts_with("GET /raw ")) {
            // UTF-8 of "报价" as raw bytes, as some servers send it.
            TinyServer::send_all(
                s,
                response("302 Found", "Location: /q/\xE6\x8A\xA5\xE4\xBB\xB7?x=\xC3\xA9\r\n", ""));
        } else {
            TinyServer::send_all(s, response("200 OK", "", "ok"));
        }
    });
    auto http = client();
    // An index not yet recorded yields "", so a missing request fails its comparison instead of
    // reading past the vector.
    auto request_line = [&](size_t i) {
        std::lock_guard<std::mutex> lock(seen_lock);
        return i < seen.size() ? seen[i].substr(0, seen[i].find("\r\n")) : std::string();
    };
    // The fragment never appears in a request line, but final_url keeps it. "/page?q=1#top" keeps
    // its own fragment, while "/hop#start" ends on the redirect's "#part". "/again" here falls
    // through to the plain 200 answer.
    const struct Case {
        std::string path;
        std::vector<std::string> request_lines;  // what the server saw, in order
        std::string final_path;
    } cases[] = {
        {"/cookie", {"GET /cookie HTTP/1.1"}, "/cookie"},
        {"/again", {"GET /again HTTP/1.1"}, "/again"},
        {"/page?q=1#top", {"GET /page?q=1 HTTP/1.1"}, "/page?q=1#top"},
        {"/hop#start", {"GET /hop HTTP/1.1", "GET /target HTTP/1.1"}, "/target#part"},
        {"/raw",
         {"GET /raw HTTP/1.1", "GET /q/%E6%8A%A5%E4%BB%B7?x=%C3%A9 HTTP/1.1"},
         "/q/%E6%8A%A5%E4%BB%B7?x=%C3%A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case's request lines are read from the count taken before its own call, so earlier
        // cases' requests are skipped.
        const size_t first = [&] {
            std::lock_guard<std::mutex> lock(seen_lock);
            return seen.size();
        }();
        auto got = http->get({server.origin() + c.path});
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_EQ(got->final_url, server.origin() + c.final_path);
        for (size_t i = 0; i < c.request_lines.size(); ++i) {
            EXPECT_EQ(request_line(first + i), c.request_lines[i]);
        }
    }
    // This runs after all cases, so it covers the request sent after /cookie set a cookie.
    std::lock_guard<std::mutex> lock(seen_lock);
    for (const auto& request : seen) {
        EXPECT_EQ(header_line(request, "Cookie"), "") << request;
    }
}

// The body is dropped for an error status, and the message uses the standard reason "Not Found",
// not the server's "Nothing Here".
TEST(WinHttpClient, ErrorStatusKeepsNoBody) {
    TinyServer server([&](SOCKET s, const std::string&) {
        TinyServer::send_all(s, response("404 Nothing Here", "Content-Type: text/plain\r\n",
                                         "the server's own page"));
    });
    auto got = client()->get({server.origin() + "/missing"});
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->status, 404);
    EXPECT_FALSE(got->ok());
    EXPECT_TRUE(got->body.empty());
    EXPECT_EQ(http_status_error(got->status), "HTTP 404 Not Found");
}

// A body that goes to the sink is not kept in the result as well; each chunk is at most 16 KiB of
// the 100,000 bytes.
TEST(WinHttpClient, StreamsTheBodyInBoundedChunksAndStopsOnRequest) {
    const std::string body(100'000, 'x');
    TinyServer server([&](SOCKET s, const std::string&) {
        TinyServer::send_all(s, response("200 OK", "", body));
    });
    std::string streamed;
    size_t largest = 0;
    auto got = client()->get_streamed({server.origin() + "/big"}, [&](std::string_view chunk) {
        largest = std::max(largest, chunk.size());
        streamed.append(chunk);
        return true;
    });
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(streamed, body);
    EXPECT_TRUE(got->body.empty());
    EXPECT_LE(largest, 16u * 1024);

    // A sink that returns false on its first chunk ends the request with SinkStopped instead of a
    // result.
    auto stopped =
        client()->get_streamed({server.origin() + "/big"}, [](std::string_view) { return false; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, HttpErrorKind::SinkStopped);
    EXPECT_EQ(stopped.error().text, "body sink stopped");
}

// The handler holds the connection for 2500ms without a byte. Failing in under 2000ms shows that
// the client's 500ms limit ended the request, not the server.
TEST(WinHttpClient, NoAnswerAndNoServerAreSendErrors) {
    TinyServer server([&](SOCKET, const std::string&) { std::this_thread::sleep_for(2500ms); });
    const std::string url = server.origin() + "/silent";
    const auto started = std::chrono::steady_clock::now();
    auto got = client(500ms)->get({url});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, HttpErrorKind::Send);
    EXPECT_TRUE(got.error().text.starts_with("error sending request for url (" + url + "): "))
        << got.error().text;
    EXPECT_LT(took, 2000ms);

    // A port nobody listens on: the server's own, once it is gone.
    std::string closed_url;
    {
        TinyServer gone([](SOCKET, const std::string&) {});
        closed_url = gone.origin() + "/";
    }
    auto refused = client()->get({closed_url});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::Send);
    // A refused connection counts as a send failure, not a body failure.
    EXPECT_FALSE(refused.error().is_body_error());
    EXPECT_TRUE(
        refused.error().text.starts_with("error sending request for url (" + closed_url + "): "))
        << refused.error().text;
}

TEST(WinHttpClient, BodyThatTricklesPastTheLimitFails) {
    TinyServer server([&](SOCKET s, const std::string&) {
        // Wine would pool a connection abandoned mid-body and read the rest as the next
        // response; Windows does not, so the test does not lean on either.
        TinyServer::send_all(s,
                             "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
        // A failed send means the client has gone, so the handler stops early instead of trickling
        // on to the end.
        for (int i = 0; i < 100; ++i) {
            if (!TinyServer::send_all(s, "x")) return;
            std::this_thread::sleep_for(100ms);
        }
    });
    // At one byte per 100ms the 100-byte body needs about 10s, far past the 800ms limit. The limit
    // covers the whole request, so the call must fail well within 3000ms.
    const auto started = std::chrono::steady_clock::now();
    auto got = client(800ms)->get({server.origin() + "/slow"});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, HttpErrorKind::Body);
    EXPECT_EQ(got.error().text, "error decoding response body");
    EXPECT_LT(took, 3000ms);

    // Timed per phase, the body gets the limit afresh after the headers, and still ends.
    HttpRequest per_phase{server.origin() + "/slow"};
    // Even when the 800ms restarts after the headers, the roughly 10s body still outlasts it and
    // fails the same way.
    per_phase.body_limit_restarts = true;
    auto phased = client(800ms)->get(per_phase);
    ASSERT_FALSE(phased);
    EXPECT_EQ(phased.error().kind, HttpErrorKind::Body);
    EXPECT_EQ(phased.error().text, "error decoding response body");
}

// Only 301, 302, 303, 307 and 308 are hops; any other status naming a Location is the
// answer itself.
TEST(WinHttpClient, FollowsOnlyTheRedirectStatuses) {
    // "/echo" is the redirect target; any other path is answered with the status taken from its
    // URL.
    TinyServer server([&](SOCKET s, const std::string& request) {
        if (request.starts_with("GET /echo ")) {
            TinyServer::send_all(s, response("200 OK", "", "echo"));
            return;
        }
        // "GET /status/NNN HTTP/1.1"
        const std::string code = request.substr(12, 3);
        // "GET /status/" is 12 characters, so substr(12, 3) takes the code: "GET /status/301
        // HTTP/1.1" gives "301".
        TinyServer::send_all(s, response(code + " Status", "Location: /echo\r\n", "moved"));
    });
    // 300, 304 and 305 carry the same Location but are not followed; the status and URL stay as
    // requested, and the body "moved" is expected empty.
    struct Case {
        int status;
        bool followed;
    } cases[] = {{300, false}, {301, true},  {302, true}, {303, true},
                 {304, false}, {305, false}, {307, true}, {308, true}};
    auto http = client();
    for (const Case& c : cases) {
        const std::string url = server.origin() + "/status/" + std::to_string(c.status);
        auto got = http->get({url});
        ASSERT_TRUE(got) << c.status << ": " << got.error().text;
        if (c.followed) {
            EXPECT_EQ(got->status, 200) << c.status;
            EXPECT_EQ(got->body, "echo") << c.status;
            EXPECT_EQ(got->final_url, server.origin() + "/echo") << c.status;
        } else {
            EXPECT_EQ(got->status, c.status);
            EXPECT_EQ(got->final_url, url) << c.status;
            EXPECT_TRUE(got->body.empty()) << c.status;
        }
    }
}

// A bound equal to the body size is allowed; the cases below all fall short of the 100,000 bytes.
TEST(WinHttpClient, BodyPastTheBoundFailsAndNothingPastItIsHandedOn) {
    const std::string body(100'000, 'x');
    TinyServer server([&](SOCKET s, const std::string&) {
        TinyServer::send_all(s, response("200 OK", "", body));
    });
    const std::string url = server.origin() + "/big";
    HttpRequest exact{url};
    exact.max_body_bytes = body.size();
    auto whole = client()->get(exact);
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(whole->body, body);

    struct Case {
        uint64_t bound;
        bool streamed;
    } cases[] = {{4096, true}, {4096, false}, {0, true}, {body.size() - 1, false}};
    for (const Case& c : cases) {
        HttpRequest bounded{url};
        bounded.max_body_bytes = c.bound;
        size_t handed_on = 0;
        auto got = c.streamed ? client()->get_streamed(bounded,
                                                       [&](std::string_view chunk) {
                                                           handed_on += chunk.size();
                                                           return true;
                                                       })
                              : client()->get(bounded);
        ASSERT_FALSE(got) << c.bound;
        EXPECT_EQ(got.error().kind, HttpErrorKind::BodyTooLarge) << c.bound;
        EXPECT_EQ(got.error().text, "error decoding response body: larger than " +
                                        std::to_string(c.bound) + " bytes");
        EXPECT_TRUE(got.error().is_body_error());
        // The sink never receives bytes beyond the bound, so with a bound of 0 it receives
        // nothing.
        EXPECT_LE(handed_on, c.bound);
    }
}

}  // namespace
}  // namespace trelvo
