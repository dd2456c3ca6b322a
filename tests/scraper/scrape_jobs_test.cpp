// The scraping jobs against servers on 127.0.0.1: each sends exactly one message.
// [SECTION] Category pages
// [SECTION] Other-quotes list
// [SECTION] Image download
#include "scraper/scrape_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/channel.h"
#include "common/worker_msg.h"
#include "platform/http_client.h"
#include "scraper/page_cache.h"
#include "support/local_server.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

// One site on 127.0.0.1 that remembers every path it was asked for.
class RecordingSite {
  public:
    RecordingSite() {
        // One request per connection: a kept-alive connection would hold up the server's
        // stop for its whole keep-alive time.
        server_.server().set_keep_alive_max_count(1);
        // Recorded before routing, so before the client can see any response.
        server_.server().set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response&) {
                // Handler threads write while the test thread reads through paths(), so both take
                // this lock.
                std::lock_guard lock(mutex_);
                paths_.push_back(req.path);
                // Unhandled passes the request on to any route set by page(). Paths without a
                // route are still recorded.
                return httplib::Server::HandlerResponse::Unhandled;
            });
    }

    // Each call adds a GET route that always answers with this body, status and content type.
    // Routes must be added before start().
    void page(const std::string& path, std::string body, int status = 200,
              std::string content_type = "text/html; charset=utf-8") {
        // The lambda captures by copy, so the handler owns its body and header values after page()
        // returns.
        server_.server().Get(path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, content_type);
        });
    }

    void start() { server_.start(); }
    std::string origin() const { return server_.origin(); }

    // Returns a copy taken under the lock, so callers can iterate without holding it.
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    // Counts exact matches of the recorded request path.
    size_t hits(const std::string& path) const {
        size_t n = 0;
        for (const auto& p : paths()) n += p == path;
        return n;
    }

  private:
    // mutable so the const paths() can still lock.
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
    LocalServer server_;  // last: stopped before the log it writes to goes away
};

// Each test gets a fresh temporary cache folder, a client with a 2 s limit, and two recording
// sites standing in for the quote site and the second site. site_ is only filled in by start().
class ScrapeJobsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        auto folder = std::filesystem::temp_directory_path() /
                      ("trelvo_jobs_test_" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(folder);
        cache_ = std::make_shared<const std::filesystem::path>(folder);
        auto client = HttpClient::build(HttpClientOptions{"trelvo-test", 2000ms});
        // A failed ASSERT in SetUp ends the test before its body runs.
        ASSERT_TRUE(client.has_value()) << client.error();
        client_ = std::move(*client);
    }

    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing in TearDown.
        std::filesystem::remove_all(*cache_, ignored);
    }

    // Call after registering pages.
    void start() {
        // Ports, and so origins, exist only once the servers run, which is why site_ is set after
        // both starts.
        quote_.start();
        second_.start();
        site_.quote_origin = quote_.origin();
        site_.quote_domain = "127.0.0.1";
        site_.second_origin = second_.origin();
        site_.second_domain = "second.invalid";  // never in a quote-site URL
        site_.wechat_qr_path = "/qr.png";
    }

    // Runs `job` on this thread and returns the one message it sent.
    template <class Job>
    WorkerMsg run(Job job) {
        auto [sender, receiver] = make_channel<WorkerMsg>();
        // The job runs to completion on this thread, so everything it sends is already queued
        // before try_recv.
        job(sender);
        auto message = receiver.try_recv();
        EXPECT_TRUE(message.has_value()) << "the job sent nothing";
        EXPECT_FALSE(receiver.try_recv().has_value()) << "the job sent more than one message";
        // After the expectations record a missing message, an empty OtherQuotes message is
        // returned. A caller asking std::get for another alternative then throws
        // bad_variant_access.
        return message ? std::move(*message) : WorkerMsg{WorkerMsg::OtherQuotes{}};
    }

    std::expected<QuotePage, PageError> category_page(Category category) {
        WorkerMsg msg = run([&](Sender<WorkerMsg> s) {
            // The job context is the sender, client, cache folder and site, in that order.
            category_page_job({s, client_, cache_, site_}, category);
        });
        // std::get throws if the job answered with another message kind.
        return std::get<WorkerMsg::Page>(msg.payload).result;
    }

    std::vector<Category> other_quotes() {
        WorkerMsg msg = run([&](Sender<WorkerMsg> s) {
            other_quotes_list_job({s, client_, cache_, site_});
        });
        return std::get<WorkerMsg::OtherQuotes>(msg.payload).list;
    }

    RecordingSite quote_;
    RecordingSite second_;
    SiteConfig site_;
    std::shared_ptr<const HttpClient> client_;
    CacheDir cache_;
};

// [SECTION] Category pages

TEST_F(ScrapeJobsTest, CosmeticsPageTakesTheLastMatchingFrame) {
    // Of the iframes, only sources containing "cos_price" match. The last match is fetched, and
    // the first match, the ad frame and the frame without src are never requested.
    quote_.page("/cos", R"(<html><body>
        <iframe src="/cos_price_first.html"></iframe>
        <iframe src="/x/cos_price_second.html"></iframe>
        <iframe src="/ads.html"></iframe>
        <iframe></iframe></body></html>)");
    quote_.page("/x/cos_price_second.html", R"(<html><body>
        <img src="/a.jpg"><img src="b.jpg"><img>
        <p><img src="http://images.invalid/c.png"></p><img src=""></body></html>)");
    start();

    const auto page = category_page(Category{"化妆品报价", "/cos", CategoryKind::Image});
    ASSERT_TRUE(page.has_value()) << page.error().text;
    const std::string origin = quote_.origin();
    // Five img tags give four images. "b.jpg" is appended to the quote origin with no slash, an
    // absolute URL is kept, and one sourceless tag becomes the bare origin.
    EXPECT_EQ(page->images, (std::vector<std::string>{origin + "/a.jpg", origin + "b.jpg",
                                                      "http://images.invalid/c.png", origin}));
    EXPECT_EQ(page->title, "化妆品报价");
    // The page URL is the category page joined to the quote origin, not the frame URL. The title
    // is the category name.
    EXPECT_EQ(page->url, origin + "/cos");
    EXPECT_EQ(page->kind, CategoryKind::Image);
    // For this image page, line_count equals the number of images while text and lines stay empty.
    EXPECT_EQ(page->line_count, 4u);
    EXPECT_TRUE(page->text.empty());
    EXPECT_TRUE(page->lines.empty());
    EXPECT_FALSE(page->from_cache);
    EXPECT_EQ(quote_.hits("/cos_price_first.html"), 0u);
    EXPECT_EQ(quote_.hits("/ads.html"), 0u);

    // The cosmetics page from the cache, the framed page fetched anew: from the cache.
    std::filesystem::remove(cache_file_path(*cache_, origin + "/x/cos_price_second.html"));
    // The category page is still cached, so from_cache is true and /cos is asked only once. The
    // frame's cache file was removed, so the frame is fetched a second time.
    const auto again = category_page(Category{"化妆品报价", "/cos", CategoryKind::Image});
    ASSERT_TRUE(again.has_value()) << again.error().text;
    EXPECT_TRUE(again->from_cache);
    EXPECT_EQ(again->images.size(), 4u);
    EXPECT_EQ(quote_.hits("/cos"), 1u);
    EXPECT_EQ(quote_.hits("/x/cos_price_second.html"), 2u);
}

// No frame matches: "/price.html" lacks the marker, and "COS_PRICE" differs in case. The job
// returns an empty image page after one request, and the absolute category URL is kept.
TEST_F(ScrapeJobsTest, CosmeticsPageWithoutFrameMakesOneRequest) {
    quote_.page("/cos",
                R"(<iframe src="/price.html"></iframe><iframe src="/COS_PRICE.html"></iframe>)");
    start();

    const auto page =
        category_page(Category{"化妆品", quote_.origin() + "/cos", CategoryKind::Image});
    ASSERT_TRUE(page.has_value()) << page.error().text;
    EXPECT_EQ(page->kind, CategoryKind::Image);
    EXPECT_TRUE(page->images.empty());
    EXPECT_EQ(page->line_count, 0u);
    EXPECT_EQ(page->url, quote_.origin() + "/cos");
    EXPECT_EQ(quote_.paths(), std::vector<std::string>{"/cos"});
}

// Status failures become Failed errors with the text "HTTP <code> <reason>". A 200 page whose body
// asks for a security check becomes a Verification error carrying verification_url for that page.
// A Text category is fetched from the second site, so /gone is served there.
TEST_F(ScrapeJobsTest, CategoryPageErrorsPassUnchanged) {
    quote_.page("/cos", R"(<iframe src="/cos_price.html"></iframe>)");
    quote_.page("/cos_price.html", "broken", 500);
    quote_.page("/verify", "<p>请完成安全验证</p>");
    second_.page("/gone", "missing", 404);
    start();

    const PageError verify{PageError::Kind::Verification,
                           "当前 IP 需要安全验证后才能抓取报价。请在浏览器完成验证，再点「重试」。",
                           verification_url(site_, quote_.origin() + "/verify")};
    struct Case {
        Category category;
        PageError error;
    };
    const std::vector<Case> cases = {
        {{"化妆品报价", "/cos", CategoryKind::Image},
         {PageError::Kind::Failed, "HTTP 500 Internal Server Error", ""}},
        {{"化妆品报价", "/verify", CategoryKind::Image}, verify},
        {{"手机", "/gone", CategoryKind::Text},
         {PageError::Kind::Failed, "HTTP 404 Not Found", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category.url);
        const auto page = category_page(c.category);
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error(), c.error) << page.error().text;
    }
}

// A Text category is loaded as an article from the second site. The quote site receives no request
// at all.
TEST_F(ScrapeJobsTest, OtherCategoriesLoadAsArticlesOnTheSecondSite) {
    second_.page("/sj-price", R"(<h1 class="entry-title">手机报价</h1>
        <div class="entry-content"><p>小米14|12+256 ￥3999</p></div>)");
    start();

    const auto page = category_page(Category{"手机", "/sj-price", CategoryKind::Text});
    ASSERT_TRUE(page.has_value()) << page.error().text;
    EXPECT_EQ(page->title, "手机报价");
    EXPECT_EQ(page->url, second_.origin() + "/sj-price");
    EXPECT_EQ(page->kind, CategoryKind::Text);
    EXPECT_EQ(page->lines.size(), 1u);
    EXPECT_TRUE(quote_.paths().empty());
}

TEST_F(ScrapeJobsTest, OtherQuotePageLoadsAForumThread) {
    quote_.page("/thread-7.html", R"(<span id="thread_subject">机械革命报价</span>
        <td class="t_f"><p>极光X|i7 ￥6999</p></td>)");
    quote_.page("/thread-8.html", "gone", 404);
    start();

    auto load = [&](Category category) {
        WorkerMsg msg = run([&](Sender<WorkerMsg> s) {
            other_quote_page_job({s, client_, cache_, site_}, category);
        });
        return std::get<WorkerMsg::Page>(msg.payload).result;
    };
    // "//thread-7.html" collapses to the quote origin plus "/thread-7.html". The loaded page
    // reports kind Text even though the entry is Forum.
    const auto page = load(Category{"机械革命报价", "//thread-7.html", CategoryKind::Forum});
    ASSERT_TRUE(page.has_value()) << page.error().text;
    EXPECT_EQ(page->title, "机械革命报价");
    EXPECT_EQ(page->url, quote_.origin() + "/thread-7.html");
    EXPECT_EQ(page->kind, CategoryKind::Text);

    const auto missing = load(Category{"x", "thread-8.html", CategoryKind::Forum});
    ASSERT_FALSE(missing.has_value());
    // A failing status on a thread passes through unchanged, like a category error.
    EXPECT_EQ(missing.error(), (PageError{PageError::Kind::Failed, "HTTP 404 Not Found", ""}));
}

// [SECTION] Other-quotes list

constexpr const char* kThreadListPath = "/forum.php";

// Each link goes into its own normalthread tbody. The sticky-thread tbody and the anchor after the
// table both contain a keyword, and the cases below show neither is ever listed.
std::string thread_list(const std::vector<std::string>& links) {
    std::string html = R"(<table id="threadlisttableid">
        <tbody id="stickthread_1"><tr><th><a class="s xst" href="sticky">机械革命 置顶</a></th></tr></tbody>)";
    for (size_t i = 0; i < links.size(); ++i) {
        html += "<tbody id=\"normalthread_" + std::to_string(i) + "\"><tr><th>" + links[i] +
                "</th></tr></tbody>";
    }
    return html + "</table><a class=\"xst\" href=\"outside\">华为平板 外部</a>";
}

// The list keeps the first thread for each of the two keywords, in link order. thread-2 is not
// taken for the second keyword although its title contains it. Titles are trimmed. Relative hrefs
// are joined to the quote origin with one leading slash, and absolute URLs are kept. An empty or
// absent href, or a blank title, skips the link. The speech article is always appended last as a
// Plimo entry.
TEST_F(ScrapeJobsTest, OtherQuotesListKeywordRules) {
    struct Case {
        std::string name;
        std::vector<std::string> links;
        std::vector<std::pair<std::string, std::string>> want;  // name, path or URL
    };
    const std::vector<Case> cases = {
        {"each keyword once, in link order",
         {R"(<a class="s xst" href="thread-1.html">机械革命 蛟龙</a>)",
          R"(<a class="s xst" href="thread-2.html">机械革命 与 华为平板 合集</a>)",
          R"(<a class="s xst" href="/thread-3.html">华为平板 MatePad</a>)",
          R"(<a class="s xst" href="thread-4.html">华为平板 第二帖</a>)"},
         {{"机械革命 蛟龙", "/thread-1.html"}, {"华为平板 MatePad", "/thread-3.html"}}},
        {"华为平板 first",
         {R"(<a class="xst" href="//t-a">  华为平板 A  </a>)",
          R"(<a class="xst" href="http://forum.invalid/t-b">机械革命 B</a>)"},
         {{"华为平板 A", "/t-a"}, {"机械革命 B", "http://forum.invalid/t-b"}}},
        {"empty or absent href and blank titles are skipped",
         {R"(<a class="xst" href="">机械革命 空</a>)", R"(<a class="xst">机械革命 无</a>)",
          "<a class=\"xst\" href=\"t-blank\"> \u3000\u00a0</a>",
          R"(<a class="xst" href="t-g">机械革命 G</a>)"},
         {{"机械革命 G", "/t-g"}}},
        {"no keyword", {R"(<a class="xst" href="t-1">联想 拯救者</a>)"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh sites per case keep request logs apart. site_ is pointed at them, and the
        // fixture's own sites stay unstarted.
        RecordingSite quote;
        RecordingSite second;
        quote.page(kThreadListPath, thread_list(c.links));
        second.page("/speech", R"(<h1 class="entry-title">  思必驰 X1 报价 </h1>)");
        quote.start();
        second.start();
        site_.quote_origin = quote.origin();
        site_.second_origin = second.origin();
        // Every case starts from an empty cache folder, so each fetch reaches the servers.
        std::filesystem::remove_all(*cache_);
        std::filesystem::create_directories(*cache_);

        const auto list = other_quotes();
        // The extra entry is the speech article.
        ASSERT_EQ(list.size(), c.want.size() + 1);
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(list[i].name, c.want[i].first);
            const std::string& url = c.want[i].second;
            EXPECT_EQ(list[i].url, url.starts_with("http") ? url : quote.origin() + url);
            EXPECT_EQ(list[i].kind, CategoryKind::Forum);
        }
        EXPECT_EQ(list.back().name, "思必驰 X1 报价");
        EXPECT_EQ(list.back().url, second.origin() + "/speech");
        EXPECT_EQ(list.back().kind, CategoryKind::Plimo);
        // Only the thread list is asked from the quote site; no thread page is fetched.
        EXPECT_EQ(quote.paths(), std::vector<std::string>{kThreadListPath});
    }
}

// A verification body, a failing thread list, or a failing speech article each leave the list
// empty. The speech article is only requested once the thread list has loaded.
TEST_F(ScrapeJobsTest, OtherQuotesListIsEmptyAfterAnyFetchFailure) {
    struct Case {
        std::string name;
        std::string thread_list;
        int thread_list_status;
        int speech_status;
        bool speech_asked;
    };
    const std::string threads = thread_list({R"(<a class="xst" href="t-1">机械革命 A</a>)"});
    const std::vector<Case> cases = {
        {"verification page", "<p>IP会被封锁</p>", 200, 200, false},
        {"thread list 503", threads, 503, 200, false},
        {"speech fails", threads, 200, 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSite quote;
        RecordingSite second;
        quote.page(kThreadListPath, c.thread_list, c.thread_list_status);
        second.page("/speech", R"(<h1 class="entry-title">T</h1>)", c.speech_status);
        quote.start();
        second.start();
        site_.quote_origin = quote.origin();
        site_.second_origin = second.origin();

        EXPECT_TRUE(other_quotes().empty());
        EXPECT_EQ(second.hits("/speech"), c.speech_asked ? 1u : 0u);
    }
}

// An article without an entry-title h1 gives the speech entry its default name.
TEST_F(ScrapeJobsTest, SpeechArticleWithoutTitleGetsTheDefaultName) {
    quote_.page(kThreadListPath, thread_list({}));
    second_.page("/speech", R"(<div class="entry-content"><p>报价</p></div>)");
    start();

    const auto list = other_quotes();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "思必驰办公本报价");
    EXPECT_EQ(list[0].url, second_.origin() + "/speech");
    EXPECT_EQ(list[0].kind, CategoryKind::Plimo);
}

// [SECTION] Image download

// 2 x 1 24-bit bottom-up BMP: red, then blue.
std::string tiny_bmp() {
    const unsigned char bytes[] = {
        'B', 'M', 62,  0,   0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                     // file header
        40,  0,   0,   0,   2, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0,  // info header
        0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,
        0,   0,   255, 255, 0, 0, 0, 0,  // B G R, padding
    };
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A 24-bit BMP of one black row `width` pixels wide.
std::string one_row_bmp(uint32_t width) {
    // Each row is padded to a multiple of 4 bytes. For width 2, (6 + 3) / 4 * 4 = 8. For width
    // 16384, 49152 is already a multiple.
    const uint32_t row = (width * 3 + 3) / 4 * 4;
    std::string bytes(54 + row, '\0');
    // Writes v little-endian over 4 bytes starting at `at`.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // File size, pixel offset 54, info-header size 40, width and height 1 go at their standard BMP
    // offsets. Compression stays 0, and the pixel bytes stay zero, which is black.
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, 1);
    bytes[26] = 1;   // planes
    bytes[28] = 24;  // bits per pixel
    put32(34, row);
    return bytes;
}

// Format comes from the bytes, not the Content-Type: ok.bmp is sent as octet-stream and still
// decodes, while page.png carries an HTML body. GIF is rejected. Sides of up to 16384 pixels are
// allowed.
TEST_F(ScrapeJobsTest, ImageDownloadResults) {
    quote_.page("/ok.bmp", tiny_bmp(), 200, "application/octet-stream");
    quote_.page("/widest.bmp", one_row_bmp(16384), 200, "image/bmp");
    quote_.page("/too-wide.bmp", one_row_bmp(16385), 200, "image/bmp");
    // (32u << 20) + 1 = 33554433 bytes, one above the 33554432-byte body limit in the expected
    // error.
    quote_.page("/endless.bmp", std::string((32u << 20) + 1, 'B'), 200, "image/bmp");
    quote_.page("/page.png", "<html><body>not an image</body></html>", 200, "image/png");
    quote_.page("/anim.gif", "GIF89a\x01\x00\x01\x00", 200, "image/gif");
    quote_.page("/missing.png", "nope", 404);
    start();

    struct Case {
        std::string url;
        std::string error;  // empty: the tiny picture
    };
    const std::vector<Case> cases = {
        {quote_.origin() + "/ok.bmp?v=1#top", ""},
        {quote_.origin() + "/missing.png", "HTTP 404 Not Found"},
        {quote_.origin() + "/page.png", "The image format could not be determined"},
        {quote_.origin() + "/anim.gif", "The image format Gif is not supported"},
        {quote_.origin() + "/too-wide.bmp",
         "The image is too large to show: 16385 x 1 pixels, at most 16384 per side"},
        {quote_.origin() + "/endless.bmp",
         "error decoding response body: larger than 33554432 bytes"},
        {quote_.origin() + "/widest.bmp", "16384"},
    };
    // 32 MiB through a loaded sanitized build can take longer than the fixture's 2 s limit,
    // which would end the transfer before the size bound does.
    auto patient = HttpClient::build(HttpClientOptions{"trelvo-test", 60000ms});
    ASSERT_TRUE(patient) << patient.error();
    const std::shared_ptr<const HttpClient> patient_client = std::move(*patient);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Only the oversized body uses the 60 s client.
        const auto& client = c.url.ends_with("/endless.bmp") ? patient_client : client_;
        WorkerMsg msg = run([&](Sender<WorkerMsg> s) {
            // An image job gets no cache folder and an empty site.
            image_download_job({s, client, nullptr, {}}, c.url);
        });
        const auto& image = std::get<WorkerMsg::Image>(msg.payload);
        // The URL comes back exactly as asked, query and fragment included.
        EXPECT_EQ(image.url, c.url);
        // "16384" marks the widest case, which must succeed, rather than an error text.
        if (c.error == "16384") {
            ASSERT_TRUE(image.result.has_value()) << image.result.error();
            EXPECT_EQ(image.result->width, 16384u);
        } else if (c.error.empty()) {
            ASSERT_TRUE(image.result.has_value()) << image.result.error();
            EXPECT_EQ(image.result->width, 2u);
            EXPECT_EQ(image.result->height, 1u);
            // Two RGBA pixels, red then blue, each with alpha 255.
            EXPECT_EQ(image.result->rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
        } else {
            ASSERT_FALSE(image.result.has_value());
            EXPECT_EQ(image.result.error(), c.error);
        }
    }
}

// The server is started and then destroyed when its block ends, so the URL points at a closed port
// and no HTTP response ever arrives. The error carries the client's own text with the URL.
TEST_F(ScrapeJobsTest, ImageDownloadWithoutResponseCarriesTheClientText) {
    start();
    std::string closed_url;
    {
        LocalServer gone;
        gone.start();
        closed_url = gone.url("/x.png");
    }
    WorkerMsg msg = run([&](Sender<WorkerMsg> s) {
        image_download_job({s, client_, nullptr, {}}, closed_url);
    });
    const auto& image = std::get<WorkerMsg::Image>(msg.payload);
    ASSERT_FALSE(image.result.has_value());
    EXPECT_TRUE(
        image.result.error().starts_with("error sending request for url (" + closed_url + ")"))
        << image.result.error();
}

// Dropping the receiver before a job runs makes its send fail. refused_sends of 1 shows each job
// tried to send exactly once and then returned. The 30 s wait turns a hang into a failure.
TEST_F(ScrapeJobsTest, JobsEndQuietlyWhenTheWindowIsGone) {
    quote_.page("/cos", "<p>no frame</p>");
    start();
    const std::vector<std::pair<const char*, std::function<void(Sender<WorkerMsg>)>>> jobs = {
        {"category page",
         [&](auto s) {
             category_page_job({s, client_, cache_, site_},
                               Category{"化妆品", "/cos", CategoryKind::Image});
         }},
        {"other quote page",
         [&](auto s) {
             other_quote_page_job({s, client_, cache_, site_},
                                  Category{"x", "/cos", CategoryKind::Forum});
         }},
        {"other quotes list",
         [&](auto s) {
             other_quotes_list_job({s, client_, cache_, site_});
         }},
        {"image",
         [&](auto s) {
             image_download_job({s, client_, nullptr, {}}, quote_.origin() + "/none.png");
         }},
    };
    for (const auto& [name, job] : jobs) {
        auto [sender, receiver] = make_channel<WorkerMsg>();
        { auto dropped = std::move(receiver); }
        // Each job returns after its one send has failed.
        auto done = std::async(std::launch::async, job, sender);
        ASSERT_EQ(done.wait_for(30s), std::future_status::ready) << name << " did not return";
        EXPECT_EQ(sender.refused_sends(), 1u) << name;
    }
}

TEST_F(ScrapeJobsTest, MissingHandlesAreTheJobsErrorNotACrash) {
    start();
    const CacheDir no_folder;
    const std::shared_ptr<const HttpClient> no_client;
    auto page_error = [](const std::vector<WorkerMsg>& messages) {
        // A message that is not a failed Page maps to a sentinel error, so the comparison fails
        // with readable values instead of throwing.
        const auto* page = std::get_if<WorkerMsg::Page>(&messages.at(0).payload);
        return page && !page->result ? page->result.error()
                                     : PageError{PageError::Kind::Failed, "no page error", ""};
    };
    struct Case {
        const char* name;
        std::function<void(Sender<WorkerMsg>)> job;
        std::string error;
    };
    // A null client or cache folder becomes a Failed page error naming the missing handle, sent as
    // the only message.
    const std::vector<Case> cases = {
        {"no client",
         [&](auto s) {
             category_page_job({s, no_client, cache_, site_},
                               Category{"a", "/a", CategoryKind::Text});
         },
         "no HTTP client"},
        {"no folder",
         [&](auto s) {
             category_page_job({s, client_, no_folder, site_},
                               Category{"a", "/a", CategoryKind::Text});
         },
         "no page-cache folder"},
        {"other quote, no client",
         [&](auto s) {
             other_quote_page_job({s, no_client, cache_, site_},
                                  Category{"x", "/a", CategoryKind::Forum});
         },
         "no HTTP client"},
    };
    for (const auto& c : cases) {
        auto [sender, receiver] = make_channel<WorkerMsg>();
        c.job(sender);
        std::vector<WorkerMsg> messages;
        while (auto m = receiver.try_recv()) messages.push_back(std::move(*m));
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_EQ(page_error(messages), (PageError{PageError::Kind::Failed, c.error, ""}))
            << c.name;
    }
    // Both jobs share one channel. The list job sends an empty list, then the image job sends "no
    // HTTP client" without contacting port 9. Nothing else follows.
    auto [sender, receiver] = make_channel<WorkerMsg>();
    other_quotes_list_job({sender, no_client, cache_, site_});
    image_download_job({sender, no_client, nullptr, {}}, "http://127.0.0.1:9/x.png");
    auto list = receiver.try_recv();
    ASSERT_TRUE(list);
    EXPECT_TRUE(std::get<WorkerMsg::OtherQuotes>(list->payload).list.empty());
    auto image = receiver.try_recv();
    ASSERT_TRUE(image);
    const auto& result = std::get<WorkerMsg::Image>(image->payload).result;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no HTTP client");
    EXPECT_FALSE(receiver.try_recv());
}

}  // namespace
}  // namespace trelvo::test
