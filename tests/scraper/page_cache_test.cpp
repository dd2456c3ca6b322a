/*
 * Tests the page cache that sits in front of the HTTP client: how the file name is derived from a
 * URL, how the verification callback URL is built, how verification pages are recognised, and how
 * fetch_page_cached decides between a cache hit and a network fetch. A fixture runs a local server
 * whose routes count hits, builds a client, and hands fetch_page_cached a temporary folder and a
 * clock read from the `now` field. Tests plant cache files byte for byte. They then check the
 * result's text and from_cache flag, the hit count, and the exact bytes left on disk.
 */
#include "scraper/page_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/local_server.h"
#include "support/net_support.h"

namespace trelvo {
namespace {

using namespace std::chrono_literals;

// Fixed clock value returned by the fixture's clock. It is large enough that kNow - 3,600,001
// stays positive, and a missing or overflowing cachedAt, which counts as 0, is far too old to be
// fresh.
constexpr uint64_t kNow = 1'700'000'000'000;
// Expected text of every verification error. verification() pairs it with the callback URL of the
// requested page.
const std::string kExplanation =
    "当前 IP 需要安全验证后才能抓取报价。请在浏览器完成验证，再点「重试」。";

// Shape of every non-verification error these tests expect: kind Failed, the given text and an
// empty verification URL.
PageError failed(std::string text) {
    return PageError{PageError::Kind::Failed, std::move(text), {}};
}

// Only the quote origin is set, and the expected callback URLs below begin with it.
SiteConfig test_site() {
    SiteConfig site;
    site.quote_origin = "https://quote.example";
    return site;
}

// The file name is 16 lowercase hex digits of the URL's hash plus ".json", inside the given
// folder. URLs one byte apart get different names.
TEST(CacheFilePath, Fnv1a64OfTheUrl) {
    EXPECT_EQ(cache_file_path("/c", ""), std::filesystem::path("/c/cbf29ce484222325.json"));
    EXPECT_EQ(cache_file_path("/c", "abc"), std::filesystem::path("/c/e71fa2190541574b.json"));
    EXPECT_NE(cache_file_path("/c", "abd"), cache_file_path("/c", "abc"));
}

// The target is appended to origin + "/yanzheng/index.php?callback=" with each UTF-8 byte outside
// A-Z, a-z, 0-9 and "-._~" written as uppercase %XX. For example "/" becomes %2F, a space becomes
// %20, and DEL (0x7F) becomes %7F.
TEST(VerificationUrl, PercentEncodesEveryByteButUnreservedOnes) {
    const SiteConfig site = test_site();
    const std::string base = "https://quote.example/yanzheng/index.php?callback=";
    EXPECT_EQ(verification_url(site, "/thinkpad-sz?x=1 2"), base + "%2Fthinkpad-sz%3Fx%3D1%202");
    EXPECT_EQ(verification_url(site, "报价"), base + "%E6%8A%A5%E4%BB%B7");
    EXPECT_EQ(verification_url(site, "AZaz09-._~"), base + "AZaz09-._~");
    EXPECT_EQ(verification_url(site, "a\nb\r\x7F"), base + "a%0Ab%0D%7F");
}

TEST(IsVerificationPage, UrlAndTextMarkers) {
    struct Case {
        std::string url, text;
        bool expected;
    };
    // The URL needs the whole word "yanzheng" in any letter case ("yanzhen" fails). Text markers
    // must match exactly: a different case or quote style, as in Captcha-Question or
    // name='answer', is no match.
    const std::vector<Case> cases = {
        {"https://q.example/yanzheng/index.php", "", true},
        {"https://q.example/YANZHENG", "", true},
        {"https://q.example/YanZheng/x", "", true},
        {"https://q.example/yanzhen", "", false},
        {"https://q.example/a", "<p>请先安全验证</p>", true},
        {"https://q.example/a", "<div class=\"captcha-question\">", true},
        {"https://q.example/a", "<div class=\"Captcha-Question\">", false},
        {"https://q.example/a", "<input name=\"answer\">", true},
        {"https://q.example/a", "<input name='answer'>", false},
        {"https://q.example/a", "请在10分钟内完成验证", true},
        {"https://q.example/a", "请在24小时内完成验证", true},
        {"https://q.example/a", "否则IP会被封锁", true},
        {"https://q.example/a", "否则 IP 会被封锁", true},
        {"https://q.example/a", "ThinkPad X1 ￥8999", false},
        // Only the URL is lower-cased.
        {"https://q.example/a", "/YANZHENG", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_verification_page(c.url, c.text), c.expected) << c.url << " " << c.text;
    }
}

// Each test gets a fresh local server, a client with a 5 s limit, and an empty temporary cache
// folder. The `now` field is the only clock the cache sees.
class PageCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& s = srv.server();
        // The body is read at request time, so a test can change page_body between fetches to tell
        // a network fetch from a cache hit.
        s.Get("/page", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content(page_body, "text/html; charset=utf-8");
        });
        s.Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = 404;
            res.set_content("gone", "text/html");
        });
        // Routes that do not bump `hits` are used only where the hit count is never checked.
        s.Get("/gbk", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>\xB1\xA8\xBC\xDB</p>", "text/html; charset=gb2312");
        });
        // Unknown charset label: BodyIsDecodedByItsCharset expects the UTF-8 bytes back unchanged.
        s.Get("/no-label", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>\xE6\x8A\xA5\xE4\xBB\xB7</p>", "text/html; charset=no-such-label");
        });
        // A UTF-8 byte order mark ahead of a body labelled gbk: the expected "<p>报</p>" shows the
        // mark decides the decoding and is dropped.
        s.Get("/bom", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xEF\xBB\xBF<p>\xE6\x8A\xA5</p>", "text/html; charset=gbk");
        });
        s.Get("/to-verify", [](const httplib::Request&, httplib::Response& res) {
            // The mixed-case target still marks the final URL as a verification page, because only
            // the URL is lower-cased before matching.
            res.set_redirect("/YanZheng/check?from=1", 302);
        });
        s.Get("/YanZheng/check", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>please wait</p>", "text/html");
        });
        s.Get("/guarded", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            // Real price text plus a text marker: the marker alone makes the whole page a
            // verification page.
            res.set_content("<p>ThinkPad ￥8999 安全验证</p>", "text/html; charset=utf-8");
        });
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "text/html");
        });
        s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // One byte past 32 MiB (33,554,432), the bound named in the error of
            // OversizedBodyIsAnErrorAndNotCached.
            res.set_content(std::string((32u << 20) + 1, 'x'), "text/html");
        });
        // The largest body the client takes.
        s.Get("/largest", [](const httplib::Request&, httplib::Response& res) {
            // Exactly 32 MiB, which the client still accepts.
            res.set_content(std::string(32u << 20, 'x'), "text/html; charset=utf-8");
        });
        // Routes are registered before the server starts, and the client is built after it.
        srv.start();
        auto built = HttpClient::build({.user_agent = "trelvo-test/1.0", .time_limit = 5s});
        ASSERT_TRUE(built.has_value());
        client = *built;
    }

    // The clock lambda reads `now` on each call, so assigning `now` inside a test moves the
    // cache's clock.
    std::expected<FetchedPage, PageError> fetch(const std::string& url) {
        return fetch_page_cached(*client, dir.path(), url, site, [this] { return now; });
    }

    // The error of a fetch of `url` that met the verification page.
    PageError verification(const std::string& url) const {
        // The callback names the URL the test requested, not any redirect target.
        return PageError{PageError::Kind::Verification, kExplanation, verification_url(site, url)};
    }

    std::filesystem::path cache_of(const std::string& url) {
        return cache_file_path(dir.path(), url);
    }

    void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::optional<std::string> read_bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Exact bytes the cache writes: cachedAt, html and url in that order with no whitespace.
    // html_json must already be JSON text, quotes included, and url is pasted in raw.
    std::string expected_file(uint64_t cached_at, const std::string& html_json,
                              const std::string& url) {
        return "{\"cachedAt\":" + std::to_string(cached_at) + ",\"html\":" + html_json +
               ",\"url\":\"" + url + "\"}";
    }

    uint64_t now = kNow;
    SiteConfig site = test_site();
    test::TempDir dir{"trelvo_net_test"};
    // Incremented from the server's request handlers and read by the test thread, hence atomic.
    std::atomic<int> hits{0};
    std::string page_body = "<html>fresh page</html>";
    // Members are destroyed in reverse order, so client and then srv go before page_body and hits,
    // which the handlers capture through `this`.
    test::LocalServer srv;
    std::shared_ptr<HttpClient> client;
};

TEST_F(PageCacheTest, FetchWritesTheCacheAndTheNextCallIsServedFromIt) {
    const std::string url = srv.url("/page");
    auto first = fetch(url);
    ASSERT_TRUE(first.has_value()) << first.error().text;
    EXPECT_EQ(first->text, "<html>fresh page</html>");
    EXPECT_FALSE(first->from_cache);
    // The first fetch writes the file with cachedAt equal to the clock's value at that moment.
    EXPECT_EQ(read_bytes(cache_of(url)), expected_file(kNow, "\"<html>fresh page</html>\"", url));

    // A changed body that never shows up proves the second call did not reach the server.
    page_body = "changed";
    auto second = fetch(url);
    ASSERT_TRUE(second.has_value()) << second.error().text;
    EXPECT_EQ(second->text, "<html>fresh page</html>");
    EXPECT_TRUE(second->from_cache);
    EXPECT_EQ(hits.load(), 1);
}

// A file is fresh when now - cachedAt is at most 3,600,000 units of the injected clock; a cachedAt
// ahead of now counts as age 0. cachedAt must be a non-negative JSON integer that fits in 64 bits.
// A negative number, a fraction, an exponent, a string or null makes the file stale. A missing
// member or a value past 2^64-1 counts as 0, which is stale at kNow.
TEST_F(PageCacheTest, FreshnessFollowsCachedAtWithTheInjectedClock) {
    struct Case {
        std::string cached_at;  // JSON text of the member's value; empty: no member
        bool hit;
    };
    const std::vector<Case> cases = {
        {std::to_string(kNow), true},
        {std::to_string(kNow - 3'600'000), true},
        {std::to_string(kNow - 3'600'001), false},
        {std::to_string(kNow + 86'400'000), true},  // clock set back: age 0
        {"18446744073709551615", true},
        {"18446744073709551616", false},  // past 2^64-1: counts as 0
        {"", false},
        {"-5", false},
        {"1.5", false},
        {"1.7e12", false},
        {"\"" + std::to_string(kNow) + "\"", false},
        {"null", false},
    };
    const std::string url = srv.url("/page");
    for (const Case& c : cases) {
        // An empty cached_at leaves the member out entirely.
        std::string member = c.cached_at.empty() ? "" : "\"cachedAt\":" + c.cached_at + ",";
        write_bytes(cache_of(url), "{" + member + "\"html\":\"cached\",\"url\":\"" + url + "\"}");
        int before = hits.load();
        auto result = fetch(url);
        ASSERT_TRUE(result.has_value()) << result.error().text;
        EXPECT_EQ(result->from_cache, c.hit) << c.cached_at;
        EXPECT_EQ(result->text, c.hit ? "cached" : "<html>fresh page</html>") << c.cached_at;
        // The change in hits shows whether this case went to the network: 0 on a hit, 1 on a miss.
        EXPECT_EQ(hits.load() - before, c.hit ? 0 : 1) << c.cached_at;
    }
}

// With now = 0, any readable file's age is 0, including one with no cachedAt at all. A fresh write
// then records cachedAt 0.
TEST_F(PageCacheTest, ClockBeforeTheEpochMakesEveryReadableFileFresh) {
    now = 0;
    const std::string url = srv.url("/page");
    write_bytes(cache_of(url), "{\"html\":\"old\"}");
    auto hit = fetch(url);
    ASSERT_TRUE(hit.has_value());
    EXPECT_TRUE(hit->from_cache);
    EXPECT_EQ(hit->text, "old");

    std::filesystem::remove(cache_of(url));
    ASSERT_TRUE(fetch(url).has_value());
    EXPECT_EQ(read_bytes(cache_of(url)), expected_file(0, "\"<html>fresh page</html>\"", url));
}

// Each malformed file becomes a network fetch and is overwritten. The reader rejects a byte order
// mark, invalid UTF-8 anywhere, text after the value, whitespace other than JSON's four
// characters, a non-string html and nesting 40 levels deep.
TEST_F(PageCacheTest, BadCacheFilesAreSilentMisses) {
    const std::string url = srv.url("/page");
    const std::string good = "{\"cachedAt\":" + std::to_string(kNow) + ",\"html\":\"cached\"}";
    struct Case {
        const char* what;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"corrupt", "{not json at all"},
        {"truncated", good.substr(0, good.size() - 5)},
        {"empty", ""},
        {"byte order mark", "\xEF\xBB\xBF" + good},
        {"not UTF-8 in a string",
         "{\"cachedAt\":" + std::to_string(kNow) + ",\"html\":\"caf\xE9\"}"},
        {"not UTF-8 after the value", good + " \xFF"},
        {"trailing garbage", good + "x"},
        {"second value", good + good},
        {"html not a string", "{\"cachedAt\":" + std::to_string(kNow) + ",\"html\":42}"},
        {"html null", "{\"cachedAt\":" + std::to_string(kNow) + ",\"html\":null}"},
        {"no html", "{\"cachedAt\":" + std::to_string(kNow) + "}"},
        {"top-level array", "[" + good + "]"},
        {"top-level string", "\"cached\""},
        {"vertical tab is no JSON whitespace", good + "\v"},
        {"nested deeper than any cache file", good.substr(0, good.size() - 1) +
                                                  ",\"x\":" + std::string(40, '[') +
                                                  std::string(40, ']') + "}"},
        {"a million unclosed brackets", std::string(1'000'000, '[')},
    };
    for (const Case& c : cases) {
        // Replaces the good file that the previous case's fetch left behind.
        write_bytes(cache_of(url), c.content);
        int before = hits.load();
        auto result = fetch(url);
        ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error().text;
        EXPECT_FALSE(result->from_cache) << c.what;
        EXPECT_EQ(result->text, "<html>fresh page</html>") << c.what;
        EXPECT_EQ(hits.load() - before, 1) << c.what;
        // The fetch replaced the bad file with a good one.
        EXPECT_EQ(read_bytes(cache_of(url)),
                  expected_file(kNow, "\"<html>fresh page</html>\"", url))
            << c.what;
    }
}

// Reader leniencies: trailing JSON whitespace, any member order, unknown members, a url of the
// wrong type, and duplicate keys where the later one wins. Escapes are decoded, including a
// surrogate pair to one 4-byte UTF-8 character and "\/" to "/".
TEST_F(PageCacheTest, FilesTheReaderAccepts) {
    const std::string url = srv.url("/page");
    const std::string at = std::to_string(kNow);
    struct Case {
        const char* what;
        std::string content, html;
    };
    const std::vector<Case> cases = {
        {"trailing JSON whitespace", "{\"cachedAt\":" + at + ",\"html\":\"a\"} \t\r\n", "a"},
        {"later duplicate wins", "{\"html\":\"first\",\"cachedAt\":" + at + ",\"html\":\"second\"}",
         "second"},
        {"later cachedAt wins", "{\"cachedAt\":0,\"html\":\"b\",\"cachedAt\":" + at + "}", "b"},
        {"any member order, extra members",
         "{\"x\":[1,2],\"html\":\"c\",\"url\":5,\"cachedAt\":" + at + "}", "c"},
        {"escapes", "{\"cachedAt\":" + at + ",\"html\":\"\\u62a5\\ud83d\\ude00\\/\\n\"}",
         "\xE6\x8A\xA5\xF0\x9F\x98\x80/\n"},
    };
    for (const Case& c : cases) {
        write_bytes(cache_of(url), c.content);
        auto result = fetch(url);
        ASSERT_TRUE(result.has_value()) << c.what;
        EXPECT_TRUE(result->from_cache) << c.what;
        EXPECT_EQ(result->text, c.html) << c.what;
    }
    // Every case was a hit, so the server was never asked.
    EXPECT_EQ(hits.load(), 0);
}

TEST_F(PageCacheTest, UnreadableCachePathIsAMissAndTheWriteFailureIsIgnored) {
    const std::string url = srv.url("/page");
    // A directory at the cache file's name: the read fails and counts as a miss, the write then
    // fails, and the fetch still returns the page.
    std::filesystem::create_directory(cache_of(url));
    auto result = fetch(url);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_FALSE(result->from_cache);

    // A cache folder that does not exist: the page still arrives.
    auto missing_dir =
        fetch_page_cached(*client, dir.path() / "no" / "such", url, site, [] { return kNow; });
    ASSERT_TRUE(missing_dir.has_value()) << missing_dir.error().text;
    EXPECT_EQ(missing_dir->text, "<html>fresh page</html>");
}

// A fresh cached page carrying a captcha marker is not served. The file is deleted and the network
// is tried. Here /missing answers 404, so the result is the HTTP error, and the file is still
// gone.
TEST_F(PageCacheTest, CachedVerificationPageIsDeleted) {
    const std::string url = srv.url("/missing");
    write_bytes(cache_of(url), "{\"cachedAt\":" + std::to_string(kNow) +
                                   ",\"html\":\"<div class=\\\"captcha-question\\\">\"}");
    auto result = fetch(url);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), failed("HTTP 404 Not Found"));
    EXPECT_FALSE(std::filesystem::exists(cache_of(url)));
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(PageCacheTest, CacheFileBytesEscapeOnlyWhatJsonRequires) {
    page_body = "q\"b\\s/ \b\t\n\f\r\x01\x1F\x7F 报价 \xF0\x9F\x98\x80";
    const std::string url = srv.url("/page");
    auto result = fetch(url);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->text, page_body);
    const std::string html_json =
        "\"q\\\"b\\\\s/ \\b\\t\\n\\f\\r\\u0001\\u001f\x7F 报价 \xF0\x9F\x98\x80\"";
    EXPECT_EQ(read_bytes(cache_of(url)), expected_file(kNow, html_json, url));

    // And it reads back to the same text.
    auto again = fetch(url);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->from_cache);
    EXPECT_EQ(again->text, page_body);
}

// A non-success status becomes a Failed error whose text is the status line.
TEST_F(PageCacheTest, ErrorStatusWritesNoCacheFile) {
    const std::string url = srv.url("/missing");
    auto result = fetch(url);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), failed("HTTP 404 Not Found"));
    EXPECT_FALSE(std::filesystem::exists(cache_of(url)));
}

// A body past the page bound is refused as it arrives; nothing is cached.
TEST_F(PageCacheTest, OversizedBodyIsAnErrorAndNotCached) {
    const std::string url = srv.url("/huge");
    auto result = fetch(url);
    ASSERT_FALSE(result.has_value());
    // 33,554,432 is 32 << 20, one byte short of what /huge sends.
    EXPECT_EQ(result.error(), failed("error decoding response body: larger than 33554432 bytes"));
    EXPECT_FALSE(std::filesystem::exists(cache_of(url)));
}

// A stale file is replaced when a fetch succeeds and left byte for byte as it was when the fetch
// fails.
TEST_F(PageCacheTest, StaleFileIsOverwrittenByAFetchAndKeptByAFailedOne) {
    const std::string stale =
        "{\"cachedAt\":" + std::to_string(kNow - 3'600'001) + ",\"html\":\"old\"}";
    const std::string page = srv.url("/page");
    write_bytes(cache_of(page), stale);
    ASSERT_TRUE(fetch(page).has_value());
    EXPECT_EQ(read_bytes(cache_of(page)), expected_file(kNow, "\"<html>fresh page</html>\"", page));

    const std::string missing = srv.url("/missing");
    write_bytes(cache_of(missing), stale);
    EXPECT_FALSE(fetch(missing).has_value());
    EXPECT_EQ(read_bytes(cache_of(missing)), stale);
}

// The cache stores the decoded UTF-8 text, so the second fetch of each path is a hit with the same
// text. An empty body is cached and read back as a hit too.
TEST_F(PageCacheTest, BodyIsDecodedByItsCharset) {
    struct Case {
        const char* path;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"/gbk", "<p>报价</p>"},
        {"/no-label", "<p>报价</p>"},
        {"/bom", "<p>报</p>"},
        {"/empty", ""},
    };
    for (const Case& c : cases) {
        auto result = fetch(srv.url(c.path));
        ASSERT_TRUE(result.has_value()) << c.path << ": " << result.error().text;
        EXPECT_EQ(result->text, c.text) << c.path;
        // The decoded text is what gets cached.
        auto cached = fetch(srv.url(c.path));
        ASSERT_TRUE(cached.has_value());
        EXPECT_TRUE(cached->from_cache) << c.path;
        EXPECT_EQ(cached->text, c.text) << c.path;
    }
}

TEST_F(PageCacheTest, RedirectToTheVerificationPageNamesTheRequestedUrl) {
    const std::string url = srv.url("/to-verify");
    auto result = fetch(url);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), verification(url));
    // The callback URL contains no CR, LF or space that could break the URL it is embedded in.
    EXPECT_EQ(verification_url(site, url).find_first_of("\n\r "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(cache_of(url)));
}

// Verification results are never cached, so both calls reach the server.
TEST_F(PageCacheTest, PageWithAVerificationMarkerIsNeverCached) {
    const std::string url = srv.url("/guarded");
    for (int i = 0; i < 2; ++i) {
        auto result = fetch(url);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), verification(url));
    }
    EXPECT_EQ(hits.load(), 2);
    EXPECT_FALSE(std::filesystem::exists(cache_of(url)));
}

TEST_F(PageCacheTest, ClientErrorTextIsPassedOn) {
    // A string the client cannot parse as a URL fails before any request, and the client's own
    // text is passed through.
    auto result = fetch("not a url");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, PageError::Kind::Failed);
    EXPECT_TRUE(result.error().text.starts_with("error sending request for url (not a url): "))
        << result.error().text;
}

}  // namespace
}  // namespace trelvo

namespace trelvo {
namespace {

// Hostile things under a cache file's name: each is a miss that neither blocks nor follows
// the name anywhere, and the write that follows replaces the name with a file of our own.
TEST_F(PageCacheTest, LinksFifosAndDevicesUnderTheCacheNameAreMissesAndNeverWrittenThrough) {
    const std::string url = srv.url("/page");
    const std::string fresh = expected_file(kNow, "\"<p>planted</p>\"", url);
    const auto victim = dir.path() / "victim";
    // Holds the bytes of a fresh cache file, so following the link would produce a hit on
    // "<p>planted</p>".
    write_bytes(victim, fresh);  // a fresh cache file's bytes, reached only through the link
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> plant;
    } cases[] = {
        {"link to a file of the user's",
         [&](const auto& p) { std::filesystem::create_symlink(victim, p); }},
        {"FIFO", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero",
         [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    for (const auto& c : cases) {
        const auto path = cache_of(url);
        // Clears the file the previous case left before planting the next thing.
        std::filesystem::remove(path);
        c.plant(path);
        auto result = fetch(url);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().text;
        EXPECT_FALSE(result->from_cache) << c.name;
        EXPECT_EQ(result->text, "<html>fresh page</html>") << c.name;
        EXPECT_FALSE(std::filesystem::is_symlink(path)) << c.name;
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << c.name;
        EXPECT_EQ(read_bytes(path), expected_file(kNow, "\"<html>fresh page</html>\"", url))
            << c.name;
        // The victim is unchanged, so the write replaced the link itself rather than writing
        // through it.
        EXPECT_EQ(read_bytes(victim), fresh) << c.name << ": the link's target was written";
    }
    // Nothing but the cache file and the victim: no temporary file is left behind.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    // Only the cache file and the victim remain after all cases.
    EXPECT_EQ(files, 2u);
}

TEST_F(PageCacheTest, AnOversizedCacheFileIsAMiss) {
    const std::string url = srv.url("/page");
    // Valid JSON, fresh, but longer than any page the cache writes.
    std::string html(100u << 20, 'a');
    // A 100 MiB html makes the file larger than the read cap, so it is a miss even though it is
    // fresh and valid.
    write_bytes(cache_of(url), expected_file(kNow, "\"" + html + "\"", url));
    auto result = fetch(url);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_FALSE(result->from_cache);
}

TEST_F(PageCacheTest, TheLargestPageTheClientTakesIsReadBackFromTheCache) {
    const std::string url = srv.url("/largest");
    auto first = fetch(url);
    ASSERT_TRUE(first.has_value()) << first.error().text;
    EXPECT_FALSE(first->from_cache);
    // A 32 MiB ASCII page gives a file just over 32 MiB, well under the read cap, so the second
    // fetch must be a hit.
    ASSERT_EQ(first->text.size(), 32u << 20);
    auto second = fetch(url);
    ASSERT_TRUE(second.has_value()) << second.error().text;
    EXPECT_TRUE(second->from_cache) << "the cache could not read back what it wrote";
    EXPECT_TRUE(second->text == first->text);
}

TEST_F(PageCacheTest, ACacheFileOneByteOverTheReadCapIsAMiss) {
    // The read cap: a page's text takes up to three bytes a body byte, and the JSON around
    // it up to 64 KiB. (A file at the cap is a hit, but reading that much JSON takes the
    // sanitized build many seconds; the largest page's round trip above reads a long one.)
    constexpr size_t kReadCap = 3 * (32u << 20) + (64u << 10);
    const std::string url = srv.url("/page");
    // Fresh and valid: JSON allows spaces after the value.
    std::string file = expected_file(kNow, "\"cached\"", url);
    // Pads with spaces to 100,728,833 bytes, one past the cap.
    file.append(kReadCap + 1 - file.size(), ' ');
    write_bytes(cache_of(url), file);
    auto result = fetch(url);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_FALSE(result->from_cache);
    EXPECT_EQ(result->text, "<html>fresh page</html>");
}

TEST_F(PageCacheTest, WithoutACacheFolderEveryFetchGoesToTheNetwork) {
    const std::string url = srv.url("/page");
    for (int i = 0; i < 2; ++i) {
        // An empty folder path turns caching off: each call reaches the server.
        auto result = fetch_page_cached(*client, {}, url, site, [] { return kNow; });
        ASSERT_TRUE(result.has_value()) << result.error().text;
        EXPECT_FALSE(result->from_cache);
    }
    EXPECT_EQ(hits.load(), 2);
    // No file was created under the relative name that an empty folder would give.
    EXPECT_FALSE(std::filesystem::exists(cache_file_path({}, url)));
}

}  // namespace
}  // namespace trelvo
