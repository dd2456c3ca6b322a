// The verification window in headless frames: buttons, close box, link, retry targets and
// the round trip through a verification failure of the sample site.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "sample_site.h"
#include "support/ui_driver.h"

namespace trelvo {
namespace {

using test::UiDriver;

constexpr const char* kOpen = "🌐 打开验证页";
constexpr const char* kRetry = "已完成验证，重试";
constexpr const char* kVerifyUrl =
    "http://127.0.0.1:9/yanzheng/index.php?callback=http%3A%2F%2F127.0.0.1%3A9%2Fsj-price";

// Looks the window up by its full ImGui name, where the part after "###" is the ID;
// FindWindowByName returns null when no window with that ID has been created.
ImGuiWindow* verify_window() {
    return ImGui::FindWindowByName("⚠ IP 安全验证###⚠ IP 安全验证");
}

class VerifyWindowTest : public ::testing::Test {
  protected:
    // Two frames draw the window with the verification URL set before any click. Clearing the jobs
    // means each later emptiness or kind check counts only the jobs a test's own clicks start.
    void SetUp() override {
        app = driver.make_app();
        app->verify.url = kVerifyUrl;
        app->status = "当前 IP 需要安全验证";
        driver.frames(*app, 2);
        driver.services().jobs.clear();
    }
    UiDriver driver;
    std::unique_ptr<QueryApp> app;
};

TEST_F(VerifyWindowTest, OpenButtonHandsThePageToTheBrowserAndStays) {
    // The second pass makes the opener fail, yet the status and URL must match the first pass, so
    // a failed open neither closes the window nor changes the message; the count below shows both
    // attempts reached the opener.
    for (bool failing : {false, true}) {
        if (failing) driver.services().open_error = "xdg-open: not found";
        app->status.clear();
        ASSERT_TRUE(driver.click_item(*app, kOpen));
        EXPECT_EQ(driver.services().opened_urls.back(), kVerifyUrl);
        EXPECT_EQ(app->status, "已打开验证页，请在浏览器完成验证后点「重试」") << failing;
        EXPECT_EQ(app->verify.url, kVerifyUrl);
    }
    EXPECT_EQ(driver.services().opened_urls.size(), 2u);
}

TEST_F(VerifyWindowTest, CloseButtonAndCloseBoxRemoveTheWindowAndKeepTheTarget) {
    // Closing clears the URL, which hides the window, but keeps the retry target, so a later retry
    // still knows what to fetch.
    const RetryTarget target{RetryTarget::CategoryIndex{2}};
    app->verify.retry_target = target;
    ASSERT_TRUE(driver.click_item(*app, "关闭"));
    EXPECT_FALSE(app->verify.url);
    EXPECT_EQ(app->verify.retry_target, target);

    // Setting the URL again and drawing two frames brings the window back so its close box can be
    // clicked.
    app->verify.url = kVerifyUrl;
    driver.frames(*app, 2);
    ImGuiWindow* window = verify_window();
    ASSERT_TRUE(window && window->Active);
    // The close box sits at the right end of the title bar.
    const ImRect title = window->TitleBarRect();
    // The box is the title height less the vertical padding twice; with a 19-pixel title and
    // padding 3 it is 13 pixels wide, so its centre lies 3 + 6.5 = 9.5 pixels left of the title's
    // right edge.
    const float box = title.GetHeight() - ImGui::GetStyle().FramePadding.y * 2;
    driver.click(*app, ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - box / 2,
                              title.GetCenter().y));
    EXPECT_FALSE(app->verify.url);
    EXPECT_EQ(app->verify.retry_target, target);
    // Closing is not a retry: it starts no job and keeps the status the fixture set.
    EXPECT_TRUE(driver.services().jobs.empty());
    EXPECT_EQ(app->status, "当前 IP 需要安全验证");
}

TEST_F(VerifyWindowTest, RetryByTarget) {
    // No target: nothing starts.
    ASSERT_TRUE(driver.click_item(*app, kRetry));
    EXPECT_FALSE(app->verify.url);
    EXPECT_EQ(app->status, "没有可重试的目标，请重新点击品类");
    EXPECT_TRUE(driver.services().jobs.empty());
    EXPECT_FALSE(app->busy);

    // A category goes through the category fetch.
    app->verify.url = kVerifyUrl;
    app->verify.retry_target = RetryTarget{RetryTarget::CategoryIndex{5}};
    // The previous click closed the window, so frames are drawn again before the next retry button
    // can be found.
    driver.frames(*app, 2);
    ASSERT_TRUE(driver.click_item(*app, kRetry));
    EXPECT_FALSE(app->verify.url);
    EXPECT_TRUE(app->busy);
    EXPECT_EQ(app->status, "正在抓取 " + app->categories[5].name);
    // A category retry selects that category, as if it had been clicked.
    EXPECT_EQ(app->selected_category, 5u);
    EXPECT_EQ(driver.services().inputs_of(JobKind::CategoryPage),
              (std::vector<std::string>{app->categories[5].name}));

    // An other-quotes entry starts its own job; target and selections stay.
    driver.services().jobs.clear();
    // Busy and the selections are reset, so the values checked next come only from the other-quote
    // retry.
    app->busy = false;
    app->selected_category.reset();
    app->selected_other_quote = 1;
    const RetryTarget other{RetryTarget::OtherQuote{
        Category{"机械革命", "http://h/forum.php?tid=1", CategoryKind::Forum}}};
    app->verify.retry_target = other;
    app->verify.url = kVerifyUrl;
    driver.frames(*app, 2);
    ASSERT_TRUE(driver.click_item(*app, kRetry));
    EXPECT_FALSE(app->verify.url);
    EXPECT_TRUE(app->busy);
    EXPECT_EQ(app->status, "正在重试抓取 机械革命");
    // The other-quote retry keeps its target and leaves the category selection empty.
    EXPECT_EQ(app->verify.retry_target, other);
    EXPECT_EQ(app->selected_other_quote, 1u);
    EXPECT_FALSE(app->selected_category);
    EXPECT_EQ(driver.services().kinds(), (std::vector<JobKind>{JobKind::OtherQuotePage}));
    EXPECT_EQ(driver.services().inputs_of(JobKind::OtherQuotePage),
              (std::vector<std::string>{"机械革命"}));
}

TEST_F(VerifyWindowTest, LinkOpensThroughTheLayerWithTheNewTabMarkForModifiersAndMiddle) {
    auto link = driver.find_item("验证页地址");
    ASSERT_TRUE(link);
    const ImVec2 centre((link->min.x + link->max.x) / 2, (link->min.y + link->max.y) / 2);
    ImGuiIO& io = ImGui::GetIO();
    // Button 0 alone opens in the same tab; Ctrl with button 0, or button 2, asks for a new tab.
    const struct {
        int button;
        bool ctrl;
        bool new_tab;
    } cases[] = {{0, false, false}, {0, true, true}, {2, false, true}};
    for (const auto& c : cases) {
        // Hover, press and release each get their own frame, and Ctrl is held through the release
        // frame as well.
        io.MousePos = centre;
        driver.frame(*app);
        io.MouseDown[c.button] = true;
        io.KeyCtrl = c.ctrl;
        driver.frame(*app);
        io.MouseDown[c.button] = false;
        io.KeyCtrl = c.ctrl;
        driver.frame(*app);
        // Taking the request removes it, so each case starts with none pending.
        const auto request = kit::take_open_url_request();
        ASSERT_TRUE(request) << c.button << c.ctrl;
        EXPECT_EQ(request->url, kVerifyUrl);
        EXPECT_EQ(request->new_tab, c.new_tab) << c.button << c.ctrl;
    }
    EXPECT_TRUE(driver.services().opened_urls.empty()) << "not through the page opener";
    EXPECT_EQ(app->verify.url, kVerifyUrl);
    EXPECT_EQ(app->status, "当前 IP 需要安全验证");
}

TEST_F(VerifyWindowTest, ContentIsAtMost420Wide) {
    ImGuiWindow* window = verify_window();
    ASSERT_TRUE(window && window->Active);
    EXPECT_LE(window->ContentSize.x, 420.f);
    // A width above 300 shows the explanation text reached the limit and wrapped there.
    EXPECT_GT(window->ContentSize.x, 300.f) << "the explanations wrap at the limit";
    const auto open = driver.find_item(kOpen);
    const auto close = driver.find_item("关闭");
    ASSERT_TRUE(open && close);
    // The row runs from the open button's left edge to the close button's right edge.
    EXPECT_LE(close->max.x - open->min.x, 420.f);
}

TEST(VerifyWindowFlow, ComesBackAfterASecondFailureAndRetriesUntilThePageArrives) {
    auto sample = sample::SampleSite::start();
    ASSERT_TRUE(sample) << sample.error();
    (*sample)->set_verification(true);
    UiDriver driver;
    auto app = driver.make_app((*sample)->site_config());
    // With run_jobs set, queued jobs really run against the sample site, so frames_until polls
    // until their result lands.
    driver.services().run_jobs = true;
    driver.frames(*app, 2);
    const Category category = app->categories[1];
    ASSERT_TRUE(driver.click_item(*app, "💻  " + category.name));
    ASSERT_TRUE(driver.frames_until(*app, [&] { return app->verify.url.has_value(); }))
        << app->status;
    EXPECT_EQ(app->status, "当前 IP 需要安全验证");
    EXPECT_EQ(app->verify.url->rfind((*sample)->quote_origin() + "/yanzheng/", 0), 0u)
        << *app->verify.url;
    driver.frame(*app);

    // Still verifying: the retry meets the verification page again.
    ASSERT_TRUE(driver.click_item(*app, kRetry));
    // The retry closes the window at once; it only returns when the new fetch meets verification
    // again.
    EXPECT_FALSE(app->verify.url);
    ASSERT_TRUE(driver.frames_until(*app, [&] { return app->verify.url.has_value(); }))
        << app->status;
    // The target records index 1, the category clicked at the start.
    EXPECT_EQ(app->verify.retry_target, (RetryTarget{RetryTarget::CategoryIndex{1}}));
    driver.frame(*app);
    EXPECT_TRUE(driver.find_item(kRetry)) << "the window is back";

    (*sample)->set_verification(false);
    ASSERT_TRUE(driver.click_item(*app, kRetry));
    ASSERT_TRUE(driver.frames_until(*app, [&] { return app->current_page.has_value(); }))
        << app->status;
    EXPECT_FALSE(app->verify.url);
    EXPECT_FALSE(app->verify.retry_target);
    // On success both the verification URL and the retry target are cleared, and the page comes
    // from the site's second origin.
    EXPECT_EQ(app->current_page->url, (*sample)->second_origin() + category.url);
}

}  // namespace
}  // namespace trelvo
