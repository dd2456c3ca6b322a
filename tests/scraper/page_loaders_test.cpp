/*
 * Tests the two page loaders against two local servers: one answers for the second site's
 * articles, the other for the quote site's forum threads. Each test gets a cache folder with a
 * random name and a client with a 2 s limit. load_article_page and load_other_quote_page resolve
 * an entry's path against the right origin and fetch through the cache. They parse title, images
 * and candidate price lines. Fetch errors are expected to match a direct fetch_page_cached of the
 * same URL, and pages that are too deeply nested are expected to be refused.
 */
#include "scraper/page_loaders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <regex>

#include "platform/html.h"
#include "scraper/page_cache.h"
#include "support/local_server.h"

namespace trelvo {
namespace {

// Three paragraphs count as candidate lines, but only the first, with "丨" and a "￥9,999" price,
// yields a parsed line. The first image is relative and resolves against the second site, while
// the second image is absolute and is kept as written.
constexpr const char* kArticle =
    "<html><body><h1 class=entry-title> 笔记本报价 </h1><div class=entry-content>"
    "<p>X1 丨 16G ￥9,999 现货</p><p>X1 | 16G ￥8888</p><p>=== 图片</p>"
    "<img src=/a.jpg><img src='http://cdn.example/b.jpg'></div></body></html>";

// "Z1 ￥100" sits directly in the cell after a <br>, outside any div, p or li, so only the Z2 div
// is a candidate line.
constexpr const char* kThread =
    "<html><body><h1 id=thread_subject>机械革命报价</h1>"
    "<table><tr><td class=t_f>Z1 ￥100<br><div>Z2 丨 32G ￥200</div></td></tr></table>"
    "</body></html>";

class PageLoaders : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name keep separate runs from sharing a cache folder.
        cache_ = std::filesystem::temp_directory_path() /
                 ("trelvo_parsers_test_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(cache_);

        second_.server().Get("/sj-price", [this](const httplib::Request&, httplib::Response& res) {
            // Counts network fetches so the second load can be shown to come from the cache.
            ++article_hits_;
            res.set_content(kArticle, "text/html; charset=utf-8");
        });
        second_.server().Get("/speech", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<div class=entry-content><p>S ￥1</p></div>", "text/html");
        });
        second_.server().Get(
            "/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Open formatting elements, then paragraphs: the parser would look down past all of
        // them at each paragraph.
        second_.server().Get("/deep", [](const httplib::Request&, httplib::Response& res) {
            std::string page;
            // 16,000 unclosed <b> elements stay open across all 2,000 paragraphs, and the loaders
            // are expected to refuse the page with kHtmlTooNestedError.
            for (int i = 0; i < 16000; ++i) page += "<b id=" + std::to_string(i) + ">";
            for (int i = 0; i < 2000; ++i) page += "<p>x</p>";
            res.set_content(page, "text/html");
        });
        quote_.server().Get("/thread-9.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kThread, "text/html");
        });
        quote_.server().Get("/thread-7.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>请完成安全验证</p>", "text/html");
        });
        second_.start();
        quote_.start();
        site_ = {quote_.origin(), "127.0.0.1", second_.origin(),
                 "127.0.0.1:" + std::to_string(second_.port()), ""};
        auto client = HttpClient::build({"trelvo-test", std::chrono::milliseconds(2000)});
        ASSERT_TRUE(client.has_value()) << client.error();
        client_ = std::move(*client);
    }

    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing during teardown.
        std::filesystem::remove_all(cache_, ec);
    }

    test::LocalServer second_, quote_;
    SiteConfig site_;
    std::shared_ptr<HttpClient> client_;
    std::filesystem::path cache_;
    std::atomic<int> article_hits_{0};
};

TEST_F(PageLoaders, ArticlePageThroughTheCache) {
    Category category{"笔记本", "/sj-price", CategoryKind::Image};
    // The path resolves against the second site's origin, and the entry's kind passes through to
    // the page.
    auto page = load_article_page(*client_, cache_, category, site_);
    ASSERT_TRUE(page.has_value()) << page.error().text;
    EXPECT_EQ(page->title, "笔记本报价");
    EXPECT_EQ(page->url, second_.url("/sj-price"));
    EXPECT_EQ(page->kind, CategoryKind::Image);
    EXPECT_EQ(page->images,
              (std::vector<std::string>{second_.url("/a.jpg"), "http://cdn.example/b.jpg"}));
    EXPECT_EQ(page->line_count, 3u);
    ASSERT_EQ(page->lines.size(), 1u);
    EXPECT_EQ(page->lines[0].prices, (std::vector<int64_t>{9999}));
    // The text joins every non-empty block, including lines that did not parse.
    EXPECT_EQ(page->text, "X1 丨 16G ￥9,999 现货\nX1 | 16G ￥8888\n=== 图片\n");
    EXPECT_TRUE(page->line_colors.empty());
    EXPECT_FALSE(page->from_cache);

    auto again = load_article_page(*client_, cache_, category, site_);
    ASSERT_TRUE(again.has_value()) << again.error().text;
    EXPECT_TRUE(again->from_cache);
    EXPECT_EQ(again->lines.size(), 1u);
    EXPECT_EQ(article_hits_.load(), 1);
}

TEST_F(PageLoaders, SecondSiteEntriesLoadAsTextArticles) {
    struct Case {
        Category entry;
        std::string url;
    } cases[] = {
        {{"p", "https://" + site_.second_domain + "/sj-price", CategoryKind::Plimo},
         second_.url("/sj-price")},
        {{"p", "http://" + site_.second_domain, CategoryKind::Plimo}, second_.url("/speech")},
        {{"f", "http://" + site_.second_domain + "/speech", CategoryKind::Forum},
         second_.url("/speech")},
    };
    for (const auto& c : cases) {
        auto page = load_other_quote_page(*client_, cache_, c.entry, site_);
        ASSERT_TRUE(page.has_value()) << c.entry.url << ": " << page.error().text;
        EXPECT_EQ(page->url, c.url);
        EXPECT_EQ(page->kind, CategoryKind::Text);
        EXPECT_FALSE(page->lines.empty());
    }
}

TEST_F(PageLoaders, ForumThreadFromTheQuoteSite) {
    auto page = load_other_quote_page(*client_, cache_,
                                      {"t", "//thread-9.html", CategoryKind::Forum}, site_);
    ASSERT_TRUE(page.has_value()) << page.error().text;
    EXPECT_EQ(page->url, quote_.url("/thread-9.html"));
    EXPECT_EQ(page->title, "机械革命报价");
    EXPECT_EQ(page->kind, CategoryKind::Text);
    EXPECT_TRUE(page->images.empty());
    ASSERT_EQ(page->lines.size(), 1u);
    EXPECT_EQ(page->lines[0].name, "Z2");
    EXPECT_EQ(page->line_count, 1u);
    EXPECT_EQ(page->text, "Z2 丨 32G ￥200\n");
}

// libcurl's texts name how long the attempt took ("after 1 ms"); two attempts may differ
// there and nowhere else.
std::string without_timing(const std::string& error) {
    // Compiled once and reused across calls.
    static const std::regex timing("after [0-9]+ ms");
    return std::regex_replace(error, timing, "after N ms");
}

TEST_F(PageLoaders, PagesTooCostlyToParseAreRefused) {
    // Both loaders refuse the deep page with the same Failed error and an empty verification URL.
    const PageError refused{PageError::Kind::Failed, std::string(kHtmlTooNestedError), ""};
    EXPECT_EQ(
        load_article_page(*client_, cache_, {"x", "/deep", CategoryKind::Text}, site_).error(),
        refused);
    EXPECT_EQ(load_other_quote_page(*client_, cache_,
                                    {"x", second_.url("/deep"), CategoryKind::Plimo}, site_)
                  .error(),
              refused);
}

TEST_F(PageLoaders, FetchErrorsPassThroughUnchanged) {
    auto expect_same = [&](const std::expected<QuotePage, PageError>& got, const std::string& url) {
        ASSERT_FALSE(got.has_value()) << url;
        // Calls without a clock argument. The failures and verification pages here are never
        // cached, so the direct call reaches the server again.
        auto direct = fetch_page_cached(*client_, cache_, url, site_);
        ASSERT_FALSE(direct.has_value()) << url;
        EXPECT_EQ(got.error().kind, direct.error().kind);
        EXPECT_EQ(without_timing(got.error().text), without_timing(direct.error().text));
        EXPECT_EQ(got.error().verify_url, direct.error().verify_url);
    };
    auto gone = load_article_page(*client_, cache_, {"x", "/gone", CategoryKind::Text}, site_);
    EXPECT_EQ(gone.error(), (PageError{PageError::Kind::Failed, "HTTP 404 Not Found", ""}));
    expect_same(gone, second_.url("/gone"));

    auto verify =
        load_other_quote_page(*client_, cache_, {"t", "thread-7.html", CategoryKind::Forum}, site_);
    ASSERT_FALSE(verify.has_value());
    EXPECT_EQ(verify.error().kind, PageError::Kind::Verification);
    EXPECT_TRUE(verify.error().verify_url.starts_with(quote_.origin()))
        << verify.error().verify_url;
    expect_same(verify, quote_.url("/thread-7.html"));

    // Nothing listens on port 1 of 127.0.0.1.
    auto refused = load_other_quote_page(
        *client_, cache_, {"t", "http://127.0.0.1:1/thread-1.html", CategoryKind::Forum}, site_);
    // A connection refused at the socket still passes through unchanged, apart from its timing.
    expect_same(refused, "http://127.0.0.1:1/thread-1.html");
    EXPECT_EQ(refused.error().kind, PageError::Kind::Failed);
    EXPECT_TRUE(refused.error().text.starts_with(
        "error sending request for url (http://127.0.0.1:1/thread-1.html): "))
        << refused.error().text;
}

}  // namespace
}  // namespace trelvo
