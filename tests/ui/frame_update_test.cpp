// The message pump as update_frame runs it: every message kind, page arrival effects,
// verification errors and line colours.
// [SECTION] Messages through the pump
// [SECTION] Line colours and the colour draw
#include "ui/frame_update.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/ui_driver.h"
#include "ui/handoff.h"

namespace trelvo {
namespace {

using test::UiDriver;

QuotePage make_page(std::string url, std::vector<std::string> images = {},
                    bool from_cache = false) {
    QuotePage page;
    page.title = "报价";
    page.url = std::move(url);
    page.text = "a\n\nb\n";
    page.images = std::move(images);
    page.kind = CategoryKind::Text;
    page.from_cache = from_cache;
    return page;
}

WorkerMsg page_msg(QuotePage page) {
    return WorkerMsg{WorkerMsg::Page{std::move(page)}};
}

WorkerMsg page_error(PageError error) {
    return WorkerMsg{WorkerMsg::Page{std::unexpected(std::move(error))}};
}

WorkerMsg page_error(std::string text) {
    return page_error(PageError{PageError::Kind::Failed, std::move(text), {}});
}

class PumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = driver.make_app();
        driver.frame(*app);
        driver.services().jobs.clear();
    }

    // Sends messages and runs one frame, so they all apply in one drain.
    void deliver(std::vector<WorkerMsg> msgs) {
        for (auto& msg : msgs) app->sender.send(std::move(msg));
        driver.frame(*app);
    }

    // Sends messages and applies them with the pump alone: the central area, drawn in a
    // frame, would go on to use the search state the pump leaves.
    void pump(std::vector<WorkerMsg> msgs) {
        for (auto& msg : msgs) app->sender.send(std::move(msg));
        pump_messages(*app);
    }

    // A page on show with a search under way, as a later fetch finds it.
    void show_page_with_search() {
        deliver({page_msg(make_page("http://127.0.0.1:9/old"))});
        app->search.text = "a";
        app->search.applied_query = "a";
        app->search.hit_index = 2;
        app->search.hit_step = 1;
        app->search.scroll_to_hit = true;
        app->view_mode = ViewMode::Text;
        app->selected_category = 3;
        app->verify.retry_target = RetryTarget{RetryTarget::CategoryIndex{3}};
        app->busy = true;
    }

    UiDriver driver;
    std::unique_ptr<QueryApp> app;
};

// [SECTION] Messages through the pump

TEST_F(PumpTest, PageArrivalReplacesPageAndResetsSearchAndRequestState) {
    show_page_with_search();
    app->verify.url = "http://127.0.0.1:9/yanzheng/";
    app->search.focus = true;
    app->search.filter_hits_only = true;
    pump({page_msg(make_page("http://127.0.0.1:9/new"))});

    ASSERT_TRUE(app->current_page);
    EXPECT_EQ(app->current_page->url, "http://127.0.0.1:9/new");
    EXPECT_EQ(app->current_page->line_colors.size(), 3u);
    EXPECT_FALSE(app->busy);
    EXPECT_FALSE(app->verify.url);
    EXPECT_FALSE(app->verify.retry_target);
    EXPECT_EQ(app->search.text, "");
    EXPECT_EQ(app->search.applied_query, "");
    EXPECT_EQ(app->search.hit_index, 0u);
    EXPECT_EQ(app->search.hit_step, 0);
    EXPECT_FALSE(app->search.scroll_to_hit);
    EXPECT_TRUE(app->search.focus);
    EXPECT_TRUE(app->search.filter_hits_only);
    EXPECT_EQ(app->status, "抓取完成");
    EXPECT_EQ(app->view_mode, ViewMode::Table);
    EXPECT_EQ(app->selected_category, 3u) << "selections stay";
}

TEST_F(PumpTest, PageViewAndStatusFollowImagesAndCache) {
    struct Case {
        bool has_images;
        bool from_cache;
        ViewMode start;
        ViewMode view;
        const char* status;
    };
    const Case cases[] = {
        {true, false, ViewMode::Table, ViewMode::Text, "抓取完成"},
        {false, true, ViewMode::Text, ViewMode::Table, "已读取缓存"},
        {false, false, ViewMode::Navigation, ViewMode::Table, "抓取完成"},
        {true, true, ViewMode::Navigation, ViewMode::Text, "已读取缓存"},
    };
    for (const auto& c : cases) {
        app->view_mode = c.start;
        std::vector<std::string> images;
        if (c.has_images) images.push_back("http://127.0.0.1:9/a.png");
        auto page = make_page("http://127.0.0.1:9/p", images, c.from_cache);
        page.kind = CategoryKind::Image;  // the kind never decides the view
        deliver({page_msg(std::move(page))});
        EXPECT_EQ(app->view_mode, c.view) << c.has_images << c.from_cache;
        EXPECT_EQ(app->status, c.status);
    }
}

TEST_F(PumpTest, TwoPagesInOneDrainShowTheSecondAndRequestBothPagesImages) {
    deliver({page_msg(make_page("http://127.0.0.1:9/one", {"http://i/1.png", "http://i/2.png"})),
             page_msg(make_page("http://127.0.0.1:9/two", {"http://i/3.png", "http://i/1.png"}))});
    ASSERT_TRUE(app->current_page);
    EXPECT_EQ(app->current_page->url, "http://127.0.0.1:9/two");
    // Requested after the drain, in page order; a URL already in flight is not asked twice.
    EXPECT_EQ(driver.services().inputs_of(JobKind::ImageDownload),
              (std::vector<std::string>{"http://i/1.png", "http://i/2.png", "http://i/3.png"}));
}

TEST_F(PumpTest, FailedFetchKeepsPageViewSearchSelectionAndRetryTarget) {
    show_page_with_search();
    pump({page_error("HTTP 500 Internal Server Error")});
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->status, "抓取失败: HTTP 500 Internal Server Error");
    ASSERT_TRUE(app->current_page);
    EXPECT_EQ(app->current_page->url, "http://127.0.0.1:9/old");
    EXPECT_EQ(app->view_mode, ViewMode::Text);
    EXPECT_EQ(app->search.text, "a");
    EXPECT_EQ(app->search.applied_query, "a");
    EXPECT_EQ(app->search.hit_index, 2u);
    EXPECT_EQ(app->selected_category, 3u);
    EXPECT_EQ(app->verify.retry_target, (RetryTarget{RetryTarget::CategoryIndex{3}}));
    EXPECT_FALSE(app->verify.url);
}

TEST_F(PumpTest, VerificationErrors) {
    using Kind = PageError::Kind;
    struct Case {
        PageError error;
        std::optional<std::string> verify_url;  // none: a plain failure
    };
    const std::vector<Case> cases = {
        {{Kind::Verification, "please verify", "http://127.0.0.1:9/yanzheng/index.php?callback=x"},
         "http://127.0.0.1:9/yanzheng/index.php?callback=x"},
        {{Kind::Verification, "", "http://v/only-url"}, "http://v/only-url"},
        {{Kind::Verification, "please verify", ""}, std::nullopt},  // nothing to open
        // The kind decides, never the text or a stray address.
        {{Kind::Failed, "当前 IP 需要安全验证 http://v/yanzheng/", ""}, std::nullopt},
        {{Kind::Failed, "HTTP 404 Not Found", "http://v/"}, std::nullopt},
    };
    for (const auto& c : cases) {
        app->verify.url.reset();
        app->busy = true;
        app->status.clear();
        deliver({page_error(c.error)});
        EXPECT_FALSE(app->busy);
        if (c.verify_url) {
            EXPECT_EQ(app->verify.url, c.verify_url) << c.error.text;
            EXPECT_EQ(app->status, "当前 IP 需要安全验证") << c.error.text;
        } else {
            EXPECT_FALSE(app->verify.url) << c.error.text;
            EXPECT_EQ(app->status, "抓取失败: " + c.error.text);
        }
    }
}

TEST_F(PumpTest, OtherQuotesReplaceTheListAndLeaveStatusAndBusy) {
    app->status = "正在抓取 x";
    app->busy = true;
    deliver({WorkerMsg{WorkerMsg::OtherQuotes{{{"a", "http://x/a", CategoryKind::Forum}}}},
             WorkerMsg{WorkerMsg::OtherQuotes{
                 {{"b", "/b", CategoryKind::Plimo}, {"c", "/c", CategoryKind::Plimo}}}}});
    ASSERT_EQ(app->other_quotes.size(), 2u);
    EXPECT_EQ(app->other_quotes[0].name, "b");
    EXPECT_EQ(app->status, "正在抓取 x");
    EXPECT_TRUE(app->busy);
}

TEST_F(PumpTest, ImagesStoreOrReportAndStayRequestableAfterFailure) {
    app->status = "s";
    app->busy = true;
    request_image(*app, "http://i/ok.png");
    request_image(*app, "http://i/bad.png");
    request_image(*app, "http://i/ok.png");  // in flight: not asked twice
    EXPECT_EQ(driver.services().inputs_of(JobKind::ImageDownload).size(), 2u);

    DecodedImage pixel{1, 1, {1, 2, 3, 4}};
    deliver({WorkerMsg{WorkerMsg::Image{"http://i/ok.png", pixel}}});
    EXPECT_EQ(app->status, "s");
    EXPECT_TRUE(app->busy);
    ASSERT_TRUE(app->images.contains("http://i/ok.png"));
    EXPECT_EQ(app->images.at("http://i/ok.png").rgba, pixel.rgba);

    deliver(
        {WorkerMsg{WorkerMsg::Image{"http://i/bad.png", std::unexpected("HTTP 404 Not Found")}}});
    EXPECT_EQ(app->status, "图片加载失败: HTTP 404 Not Found");
    EXPECT_FALSE(app->images.contains("http://i/bad.png"));
    EXPECT_TRUE(app->busy);

    driver.services().jobs.clear();
    request_image(*app, "http://i/ok.png");   // present: nothing
    request_image(*app, "http://i/bad.png");  // failed: asked again
    EXPECT_EQ(driver.services().inputs_of(JobKind::ImageDownload),
              std::vector<std::string>{"http://i/bad.png"});

    // A second arrival for a stored URL replaces the entry.
    DecodedImage other{1, 1, {9, 9, 9, 9}};
    deliver({WorkerMsg{WorkerMsg::Image{"http://i/ok.png", other}}});
    EXPECT_EQ(app->images.at("http://i/ok.png").rgba, other.rgba);
}

TEST_F(PumpTest, PicturesPastTheMemoryBudgetAreRefusedAndHeldOnesStay) {
    // Each picture of w x h costs its pixels and its texture: 8 bytes a pixel.
    auto picture = [](uint8_t shade, uint32_t w, uint32_t h) {
        return DecodedImage{w, h, std::vector<uint8_t>(size_t(w) * h * 4, shade)};
    };
    app->images.clear();
    app->picture_budget = 8 * 1000;
    app->status = "s";
    deliver({WorkerMsg{WorkerMsg::Image{"http://i/a.png", picture(1, 10, 50)}}});  // 4000
    deliver({WorkerMsg{WorkerMsg::Image{"http://i/b.png", picture(2, 10, 40)}}});  // 3200
    EXPECT_EQ(app->status, "s");
    ASSERT_TRUE(app->images.contains("http://i/a.png"));
    ASSERT_TRUE(app->images.contains("http://i/b.png"));
    // Drawn once, so its texture is held too.
    ASSERT_TRUE(texture_for_url(*app, "http://i/a.png").has_value());

    struct Case {
        const char* url;
        DecodedImage image;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"http://i/c.png", picture(3, 10, 11), false},  // 880 > the 800 left
        {"http://i/d.png", picture(4, 10, 10), true},   // exactly the 800 left
        {"http://i/e.png", picture(5, 1, 1), false},    // nothing left
        // The same URL again replaces its own share, and may grow within it.
        {"http://i/b.png", picture(6, 10, 40), true},
        {"http://i/b.png", picture(7, 10, 41), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        app->status = "s";
        request_image(*app, c.url);  // asked by the user: a failure shows
        deliver({WorkerMsg{WorkerMsg::Image{c.url, c.image}}});
        if (c.stored) {
            EXPECT_EQ(app->status, "s");
            ASSERT_TRUE(app->images.contains(c.url));
            EXPECT_EQ(app->images.at(c.url).rgba, c.image.rgba);
        } else {
            EXPECT_TRUE(app->status.starts_with(
                "图片加载失败: The pictures would pass their memory budget of 0 MiB"))
                << app->status;
        }
    }
    EXPECT_FALSE(app->images.contains("http://i/c.png"));
    EXPECT_FALSE(app->images.contains("http://i/e.png"));
    // Nothing already held was given up: the first picture and its texture are still there.
    EXPECT_EQ(app->images.at("http://i/a.png").rgba[0], 1);
    EXPECT_EQ(app->images.at("http://i/b.png").rgba[0], 6);
    EXPECT_TRUE(app->textures.contains("http://i/a.png"));
    // A refused picture stays requestable, as after any failed download.
    driver.services().jobs.clear();
    request_image(*app, "http://i/c.png");
    EXPECT_EQ(driver.services().inputs_of(JobKind::ImageDownload),
              std::vector<std::string>{"http://i/c.png"});
}

TEST(PictureBudget, AtMostAGibibyte) {
    EXPECT_GT(default_picture_budget(), 0u);
    EXPECT_LE(default_picture_budget(), kPictureBudgetCeiling);
}

TEST_F(PumpTest, UpdateCheckResults) {
    PlatformEntry entry{"trelvo.exe", 1700000000000, 42, std::string(64, 'a'), "http://u/x"};
    app->update.error = "old";
    app->busy = true;
    deliver({WorkerMsg{WorkerMsg::UpdateCheck{entry}}});
    EXPECT_EQ(app->update.entry, entry);
    EXPECT_TRUE(app->update.available);
    EXPECT_EQ(app->status, "发现新版本，可点击更新");
    EXPECT_EQ(app->update.error, "old") << "a good check leaves an earlier error";
    EXPECT_TRUE(app->busy);

    deliver({WorkerMsg{WorkerMsg::UpdateCheck{std::string("manifest 请求失败: x")}}});
    EXPECT_EQ(app->update.error, "manifest 请求失败: x");
    EXPECT_FALSE(app->update.available);
    EXPECT_EQ(app->update.entry, entry) << "an error leaves the entry";
    EXPECT_EQ(app->status, "更新检查失败: manifest 请求失败: x");

    deliver({WorkerMsg{WorkerMsg::UpdateCheck{WorkerMsg::NoUpdate{}}}});
    EXPECT_FALSE(app->update.entry);
    EXPECT_FALSE(app->update.available);
    EXPECT_EQ(app->status, "已是最新版本");
    EXPECT_TRUE(app->busy);
}

TEST_F(PumpTest, UpdateDownloadResults) {
    app->busy = true;
    app->update.available = false;
    deliver({WorkerMsg{WorkerMsg::UpdateDownload{std::string("sha256 校验失败")}}});
    EXPECT_FALSE(app->busy);
    EXPECT_TRUE(app->update.available);
    EXPECT_EQ(app->update.error, "sha256 校验失败");
    EXPECT_FALSE(app->update.ready);
    EXPECT_EQ(app->status, "更新下载失败: sha256 校验失败");

    app->busy = true;
    deliver({WorkerMsg{WorkerMsg::UpdateDownload{std::nullopt, "/tmp/trelvo_update.7.x.tmp"}}});
    EXPECT_FALSE(app->busy);
    EXPECT_FALSE(app->update.available);
    EXPECT_TRUE(app->update.ready);
    EXPECT_EQ(app->update.download, "/tmp/trelvo_update.7.x.tmp") << "the restart's file";
    EXPECT_EQ(app->status, "新版已下载，点击重启应用完成更新");
}

TEST_F(PumpTest, MessagesApplyInArrivalOrder) {
    deliver({page_msg(make_page("http://127.0.0.1:9/new")), page_error("timeout")});
    EXPECT_EQ(app->status, "抓取失败: timeout");
    EXPECT_EQ(app->current_page->url, "http://127.0.0.1:9/new");
}

// [SECTION] Line colours and the colour draw

TEST(LineColors, BlankLinesGetMinusOneAndNeighboursDiffer) {
    for (int round = 0; round < 20; ++round) {
        const auto colors = line_colors_for("x line\n\ny line\n");
        ASSERT_EQ(colors.size(), 3u);
        EXPECT_GE(colors[0], 0);
        EXPECT_LE(colors[0], 2);
        EXPECT_EQ(colors[1], -1);
        EXPECT_GE(colors[2], 0);
        EXPECT_LE(colors[2], 2);
        EXPECT_NE(colors[2], colors[0]);
    }
    EXPECT_TRUE(line_colors_for("").empty());
    EXPECT_EQ(line_colors_for("   \t"), std::vector<int32_t>{-1});
    EXPECT_EQ(line_colors_for("a\r\nb").size(), 2u);
    const auto spaced = line_colors_for("a\n \u3000\nb\nc\n");
    ASSERT_EQ(spaced.size(), 4u);
    EXPECT_EQ(spaced[1], -1);
    EXPECT_NE(spaced[2], spaced[0]);
    EXPECT_NE(spaced[3], spaced[2]);
}

TEST(RandomColorIndex, FoldsTheClocksHighHalfIntoItsLowThenTakesModuloThree) {
    struct Case {
        uint64_t nanoseconds;
        int32_t expected;  // (n XOR (n >> 32)) mod 3
    };
    // Between the first and the last two, n mod 3 alone would give another value, so the
    // fold is what is checked; the last two are the largest reading and a clock before 1970
    // (a negative count read as unsigned).
    const Case cases[] = {
        {0, 0},
        {uint64_t{1} << 32, 2},
        {(uint64_t{1} << 32) + 1, 1},
        {1'700'000'000'123'456'789, 0},
        {uint64_t{1} << 63, 1},
        {UINT64_MAX, 0},
        {static_cast<uint64_t>(-1'000'000'000LL), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(color_index_for_clock(c.nanoseconds), c.expected) << c.nanoseconds;
    }
    // Consecutive draws walk through all three values as the clock moves on.
    std::set<int32_t> seen;
    for (int i = 0; i < 100000 && seen.size() < 3; ++i) {
        const int32_t v = random_color_index();
        ASSERT_TRUE(v >= 0 && v <= 2) << v;
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace trelvo
