// start_category_fetch: its effects on the state and its job against servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "sample_images.h"
#include "sample_site.h"
#include "support/local_server.h"
#include "support/ui_driver.h"
#include "ui/frame_update.h"
#include "ui/left_panel.h"

namespace trelvo {
namespace {

using test::UiDriver;

TEST(StartCategoryFetch, SetsBusyStatusSelectionRetryTargetAndStartsTheJob) {
    UiDriver driver;
    auto app = driver.make_app();
    driver.frame(*app);
    driver.services().jobs.clear();
    app->selected_other_quote = 1;
    app->current_page = QuotePage{};
    app->view_mode = ViewMode::Table;

    start_category_fetch(*app, 4);
    EXPECT_TRUE(app->busy);
    EXPECT_EQ(app->status, "正在抓取 联想笔记本 订货报价");
    EXPECT_EQ(app->selected_category, 4u);
    EXPECT_FALSE(app->selected_other_quote);
    EXPECT_EQ(app->verify.retry_target, (RetryTarget{RetryTarget::CategoryIndex{4}}));
    EXPECT_EQ(app->view_mode, ViewMode::Table) << "starting a fetch keeps the view";
    EXPECT_TRUE(app->current_page);

    // Not refused while busy: a second start is a second job.
    start_category_fetch(*app, 4);
    EXPECT_EQ(driver.services().inputs_of(JobKind::CategoryPage),
              (std::vector<std::string>{"联想笔记本 订货报价", "联想笔记本 订货报价"}));
}

TEST(StartCategoryFetch, JobReachesTheSecondSiteWithTheUserAgent) {
    std::mutex mutex;
    std::string path, agent;
    // The header asks for the WeChat QR image on every frame until it has it; served here,
    // its result sets no status over the page's.
    const std::string qr_png = sample::encode_png(sample::fake_qr_picture());
    // Declared after what its handler uses, so it stops before those are gone.
    test::LocalServer server;
    server.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/images/wechat_qr.png") {
            res.set_content(qr_png, "image/png");
            return;
        }
        std::lock_guard lock(mutex);
        path = req.path;
        agent = req.get_header_value("User-Agent");
        res.status = 404;
    });
    server.start();
    SiteConfig site = test::unreachable_site();
    site.quote_origin = server.origin();
    site.wechat_qr_path = "/images/wechat_qr.png";
    site.second_origin = server.origin();
    site.second_domain = "127.0.0.1:" + std::to_string(server.port());

    UiDriver driver;
    auto app = driver.make_app(site);
    driver.services().run_jobs = true;
    start_category_fetch(*app, 1);
    ASSERT_TRUE(driver.frames_until(
        *app, [&] { return !app->busy; }, 20000));
    EXPECT_EQ(app->status, "抓取失败: HTTP 404 Not Found");
    std::lock_guard lock(mutex);
    EXPECT_EQ(path, "/thinkpad-sz");
    EXPECT_EQ(agent, "vintorbot/1.0 (trelvo quote extractor; contact: 127.0.0.1)");
}

TEST(StartCategoryFetch, PageFromTheSampleSiteArrivesThroughTheClickedButton) {
    auto sample = sample::SampleSite::start();
    ASSERT_TRUE(sample) << sample.error();
    UiDriver driver;
    auto app = driver.make_app((*sample)->site_config());
    driver.services().run_jobs = true;
    driver.frames(*app, 2);
    ASSERT_TRUE(driver.click_item(*app, "💻  Thinkpad 深圳报价"));
    EXPECT_EQ(app->selected_category, 1u);
    ASSERT_TRUE(driver.frames_until(
        *app, [&] { return !app->busy; }, 20000));
    ASSERT_TRUE(app->current_page) << app->status;
    EXPECT_EQ(app->current_page->url, (*sample)->second_origin() + "/thinkpad-sz");
    // The driver's page cache starts empty, so the page comes from the site.
    EXPECT_EQ(app->status, "抓取完成");
    EXPECT_FALSE(app->current_page->from_cache);
    EXPECT_FALSE(app->verify.retry_target);
    EXPECT_EQ(app->current_page->line_colors.size(),
              static_cast<size_t>(std::count(app->current_page->text.begin(),
                                             app->current_page->text.end(), '\n')));
}

}  // namespace
}  // namespace trelvo
