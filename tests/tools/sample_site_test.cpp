// The sample site's pages run through the program's own fetch, parsers, jobs and decoder.
#include "sample_site.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "common/channel.h"
#include "common/worker_msg.h"
#include "platform/http_client.h"
#include "scraper/page_cache.h"
#include "scraper/scrape_jobs.h"
#include "ui/startup.h"
#include "update/update_jobs.h"

namespace trelvo {
namespace {

using sample::SampleSite;

// Each test gets a fresh sample site, an HTTP client built from that site's config and an empty
// cache directory. The helpers below run the program's real jobs against these and unwrap the one
// message each job sends.
class SampleSiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The site is started again in every SetUp, so state such as the verification switch never
        // carries over from one test to the next.
        auto started = SampleSite::start();
        // A fatal assertion here ends SetUp, and the test body is then not run. TearDown still
        // runs, which is why it checks its members before using them.
        ASSERT_TRUE(started.has_value()) << started.error();
        site_ = std::move(*started);
        config_ = site_->site_config();
        // The user agent comes from the site's own config. The five-second limit keeps a hung
        // request from stalling the run.
        auto client = HttpClient::build(
            {.user_agent = user_agent_for(config_), .time_limit = std::chrono::milliseconds(5000)});
        ASSERT_TRUE(client.has_value()) << client.error();
        client_ = std::move(*client);
        std::random_device rd;
        // The random suffix keeps runs that share a temp directory from reading each other's
        // cached pages.
        auto dir = std::filesystem::temp_directory_path() /
                   ("trelvo_sample_site_test_" + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        cache_dir_ = std::make_shared<const std::filesystem::path>(dir);
    }

    void TearDown() override {
        client_.reset();  // closes idle connections before the site stops
        // cache_dir_ is still null when SetUp stopped before creating it, so the guard keeps
        // remove_all off a null pointer.
        if (cache_dir_) std::filesystem::remove_all(*cache_dir_);
    }

    // Each job is a plain function: run it here and take its one message.
    template <class Payload, class Job>
    Payload run(Job job) {
        // A fresh channel per call means a message left by an earlier job can never be taken for
        // this one's.
        auto [sender, receiver] = make_channel<WorkerMsg>();
        job(sender);
        // try_recv does not wait. The job has returned by now, so its message must already be
        // queued.
        auto msg = receiver.try_recv();
        EXPECT_TRUE(msg.has_value());
        // A second message would mean the job reported twice; each job must send exactly one.
        EXPECT_FALSE(receiver.try_recv().has_value());
        // On a missing or wrong-kind message, the helper records a failure and returns a default
        // Payload. Callers reading .result or .list then go on with an empty value rather than
        // crash.
        if (!msg || !std::holds_alternative<Payload>(msg->payload)) {
            ADD_FAILURE() << "unexpected message kind";
            return Payload{};
        }
        return std::get<Payload>(std::move(msg->payload));
    }

    std::expected<QuotePage, PageError> category_page(const Category& category) {
        return run<WorkerMsg::Page>([&](Sender<WorkerMsg> s) {
                   // The job context is built from the fixture's client, cache directory and
                   // config, and only the page result is kept.
                   category_page_job({s, client_, cache_dir_, config_}, category);
               })
            .result;
    }

    std::vector<Category> other_quotes() {
        return run<WorkerMsg::OtherQuotes>([&](Sender<WorkerMsg> s) {
                   other_quotes_list_job({s, client_, cache_dir_, config_});
               })
            .list;
    }

    std::expected<DecodedImage, std::string> image(const std::string& url) {
        return run<WorkerMsg::Image>([&](Sender<WorkerMsg> s) {
                   // Unlike the page jobs, the image job is given no cache directory and a
                   // default-constructed config.
                   image_download_job({s, client_, nullptr, {}}, url);
               })
            .result;
    }

    std::unique_ptr<SampleSite> site_;
    SiteConfig config_;
    std::shared_ptr<const HttpClient> client_;
    CacheDir cache_dir_;
};

TEST_F(SampleSiteTest, EveryCategoryLoadsAPageOfItsKindAndIsCached) {
    struct Expect {
        std::string title;
        size_t images;  // exact count
        bool lines;     // quote lines expected
    };
    // The phone page has a banner before its image-section marker; it must not be listed.
    const std::vector<Expect> expected = {
        {"手机报价（示例）", 4, false},
        {"Thinkpad 深圳报价（示例）", 1, true},
        {"Thinkpad 订货报价（示例）", 0, true},
        {"联想笔记本 深圳报价（示例）", 0, true},
        {"联想笔记本 订货报价（示例）", 0, true},
        {"联想台式机/一体机/显示器（示例）", 0, true},  // served as GBK
        {"华为笔记本 订货报价（示例）", 0, true},
        {"华硕电脑 订货报价（示例）", 0, true},
        {"港行Thinkpad报价（示例）", 0, true},
        {"化妆品报价", 3, false},
    };
    const auto categories = configured_categories(config_);
    // Categories and expectations are paired by index, so the config must list them in this order.
    ASSERT_EQ(categories.size(), expected.size());
    for (size_t i = 0; i < categories.size(); ++i) {
        SCOPED_TRACE(categories[i].url);
        // This is the first fetch into an empty cache directory, so from_cache must be false.
        const auto page = category_page(categories[i]);
        ASSERT_TRUE(page.has_value()) << page.error().text;
        EXPECT_EQ(page->title, expected[i].title);
        EXPECT_EQ(page->kind, categories[i].kind);
        EXPECT_EQ(page->images.size(), expected[i].images);
        EXPECT_EQ(page->lines.empty(), !expected[i].lines);
        EXPECT_FALSE(page->from_cache);
        for (const auto& line : page->lines) {
            EXPECT_FALSE(line.name.empty());
            EXPECT_FALSE(line.spec.empty());
        }
        for (const auto& url : page->images) {
            const auto picture = image(url);
            ASSERT_TRUE(picture.has_value()) << url << ": " << picture.error();
            EXPECT_GT(picture->width, 0u);
            // Decoded pixels are RGBA at four bytes each: a 100 by 50 picture needs 100 * 50 * 4 =
            // 20000 bytes.
            EXPECT_EQ(picture->rgba.size(), size_t{picture->width} * picture->height * 4);
        }
        // A page that looked like the verification page would never be cached.
        const auto again = category_page(categories[i]);
        ASSERT_TRUE(again.has_value()) << again.error().text;
        // The second fetch of the same category must be served from the cache.
        EXPECT_TRUE(again->from_cache);
    }
}

TEST_F(SampleSiteTest, ArticleLinesCarryModelConfigurationPricesAndNote) {
    // The URL is relative; the verification test shows such URLs are resolved against
    // second_origin.
    const auto page = category_page({"Thinkpad 深圳报价", "/thinkpad-sz", CategoryKind::Text});
    ASSERT_TRUE(page.has_value()) << page.error().text;
    ASSERT_FALSE(page->lines.empty());
    const auto& first = page->lines.front();
    EXPECT_EQ(first.name, "T-Nova 14 G5");
    EXPECT_EQ(first.spec, "U7-155H/32G/1T/2.8K");
    EXPECT_EQ(first.prices, std::vector<int64_t>{9999});
    EXPECT_EQ(first.note, "现货");
    // The repeated E-Lite 14 line is dropped; the first one, with two prices, stays.
    std::set<std::string> keys;
    for (const auto& line : page->lines) {
        // The key joins name and spec with "|". insert returns false for a repeated key, so any
        // duplicate pair fails and reports its name.
        EXPECT_TRUE(keys.insert(line.name + "|" + line.spec).second) << line.name;
        if (line.name == "E-Lite 14") {
            EXPECT_EQ(line.prices, (std::vector<int64_t>{4299, 4199}));
        }
    }
    // line_count must exceed the number of kept lines, as the repeated E-Lite 14 line is counted
    // but not kept.
    EXPECT_GT(page->line_count, page->lines.size());
    // The page's single image is an absolute URL on the second origin.
    EXPECT_EQ(page->images,
              std::vector<std::string>{config_.second_origin + "/images/pc/tnova14.png"});
}

TEST_F(SampleSiteTest, OtherQuotesListsTwoForumThreadsThenTheSpeechArticle) {
    const auto list = other_quotes();
    // The count and the order are both fixed: two forum threads first, then the article.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].kind, CategoryKind::Forum);
    EXPECT_NE(list[0].name.find("机械革命"), std::string::npos);
    // The thread URL is on quote_origin, with the percent-encoded extra parameter left as listed.
    EXPECT_EQ(list[0].url,
              config_.quote_origin + "/forum.php?mod=viewthread&tid=7301&extra=page%3D1");
    EXPECT_EQ(list[1].kind, CategoryKind::Forum);
    EXPECT_NE(list[1].name.find("华为平板"), std::string::npos);
    EXPECT_EQ(list[1].url,
              config_.quote_origin + "/forum.php?mod=viewthread&tid=7303&extra=page%3D1");
    EXPECT_EQ(list[2].kind, CategoryKind::Plimo);
    EXPECT_EQ(list[2].name, "智写办公本报价（示例）");
    EXPECT_EQ(list[2].url, config_.second_origin + "/speech");

    // Each entry opens with quote lines: div blocks, table rows (the fallback), the article.
    for (const auto& entry : list) {
        SCOPED_TRACE(entry.url);
        // Whatever the entry's kind, Forum or Plimo, the job reports a Text page titled with the
        // entry's name.
        const auto page = run<WorkerMsg::Page>([&](Sender<WorkerMsg> s) {
                              other_quote_page_job({s, client_, cache_dir_, config_}, entry);
                          }).result;
        ASSERT_TRUE(page.has_value()) << page.error().text;
        EXPECT_EQ(page->kind, CategoryKind::Text);
        EXPECT_EQ(page->title, entry.name);
        EXPECT_GE(page->lines.size(), 2u);
        EXPECT_FALSE(page->text.empty());
    }
}

TEST_F(SampleSiteTest, WechatQrImageDecodes) {
    // The path from the config is appended to the quote origin. The QR image is square, so width
    // must equal height.
    const auto picture = image(config_.quote_origin + config_.wechat_qr_path);
    ASSERT_TRUE(picture.has_value()) << picture.error();
    EXPECT_EQ(picture->width, picture->height);
}

TEST_F(SampleSiteTest, VerificationSwitchTurnsPagesIntoTheVerificationError) {
    site_->set_verification(true);
    for (const auto& category : configured_categories(config_)) {
        SCOPED_TRACE(category.url);
        const auto page = category_page(category);
        ASSERT_FALSE(page.has_value());
        // Relative category URLs are joined to second_origin and absolute ones are kept, so
        // "/asus" becomes second_origin + "/asus". The expected verify_url is derived from this
        // requested URL.
        const std::string requested =
            category.url.starts_with("http") ? category.url : config_.second_origin + category.url;
        EXPECT_EQ(page.error().kind, PageError::Kind::Verification);
        EXPECT_EQ(page.error().verify_url, verification_url(config_, requested));
    }
    // With verification on, the other-quotes job reports an empty list rather than an error.
    EXPECT_TRUE(other_quotes().empty());

    // The hand switch turns it off again.
    const auto off = client_->get({.url = config_.quote_origin + "/_sample/verify?on=0"});
    ASSERT_TRUE(off.has_value()) << off.error().text;
    EXPECT_FALSE(site_->verification());
    // After the switch goes off, a category parses normally again and the other-quotes list is
    // back to three entries.
    const auto page = category_page({"华硕电脑 订货报价", "/asus", CategoryKind::Text});
    ASSERT_TRUE(page.has_value()) << page.error().text;
    EXPECT_FALSE(page->lines.empty());
    EXPECT_EQ(other_quotes().size(), 3u);
}

TEST_F(SampleSiteTest, VerificationPageButtonTurnsTheSwitchOff) {
    site_->set_verification(true);
    const std::string back = config_.second_origin + "/asus";
    const auto res =
        client_->get({.url = config_.quote_origin + "/yanzheng/pass?callback=" + back});
    ASSERT_TRUE(res.has_value()) << res.error().text;
    EXPECT_FALSE(site_->verification());
    EXPECT_EQ(res->final_url, back);
}

TEST_F(SampleSiteTest, ManifestOffersNothingToARealBuild) {
    const auto check = run<WorkerMsg::UpdateCheck>([&](Sender<WorkerMsg> s) {
        // update_check_job is run against the site's manifest; a real build must get NoUpdate.
        update_check_job({s, client_, nullptr, config_});
    });
    EXPECT_TRUE(std::holds_alternative<WorkerMsg::NoUpdate>(check.result));

    // The entry itself is well formed: a build older than the epoch would be offered it.
    const auto body = client_->get({.url = config_.quote_origin + "/download/manifest.json"});
    ASSERT_TRUE(body.has_value()) << body.error().text;
    // Passing -1 as the build makes this platform's entry count as newer, so a PlatformEntry must
    // come back.
    const auto older = decode_manifest(body->body, update_platform_key(), -1);
    EXPECT_TRUE(std::holds_alternative<PlatformEntry>(older.result));

    // The Windows build under Wine reads its own entry the same way.
    const auto windows_older = decode_manifest(body->body, "win32", -1);
    ASSERT_TRUE(std::holds_alternative<PlatformEntry>(windows_older.result));
    EXPECT_EQ(std::get<PlatformEntry>(windows_older.result).file, "trelvo-quick-query.exe");
    // Build 1 on the same entry yields NoUpdate, matching what the real build got above.
    const auto windows_real = decode_manifest(body->body, "win32", 1);
    EXPECT_TRUE(std::holds_alternative<WorkerMsg::NoUpdate>(windows_real.result));
}

TEST(SampleSiteStart, TwoSitesOnFreePortsDoNotClash) {
    // Neither start asks for a port, so the two sites must land on different ports and so on
    // different origins.
    auto a = SampleSite::start();
    auto b = SampleSite::start();
    ASSERT_TRUE(a.has_value()) << a.error();
    ASSERT_TRUE(b.has_value()) << b.error();
    EXPECT_NE((*a)->quote_origin(), (*b)->quote_origin());
    // The second site's domain must not occur in quote-site URLs.
    EXPECT_EQ((*a)->quote_origin().find((*a)->second_domain()), std::string::npos);
    EXPECT_EQ((*a)->site_config().second_domain, (*a)->second_domain());
}

TEST(SampleSiteStart, ABusyPortIsAnError) {
    auto a = SampleSite::start();
    ASSERT_TRUE(a.has_value()) << a.error();
    // The port is the text after the last ':' of the origin; an origin ending in ":8080" gives
    // 8080.
    const int busy = std::stoi((*a)->quote_origin().substr((*a)->quote_origin().rfind(':') + 1));
    // Binding a second site to the port the first one still holds must fail with an error.
    EXPECT_FALSE(SampleSite::start(busy, 0).has_value());
}

}  // namespace
}  // namespace trelvo
