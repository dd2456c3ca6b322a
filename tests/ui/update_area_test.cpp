// The update area in headless frames: which row shows when, the update button's click, the
// failed download, a restart whose download has gone, and the way back to navigation.
#include "ui/update_area.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ui_driver.h"
#include "update/update_jobs.h"

namespace trelvo {
namespace {

using test::UiDriver;

PlatformEntry newer_entry() {
    return PlatformEntry{"trelvo", 2000000000000, 3, std::string(64, 'a'), "http://h/new"};
}

class UpdateAreaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = driver.make_app();
        driver.frame(*app);
        driver.services().jobs.clear();
    }

    void deliver(WorkerMsg msg) {
        app->sender.send(std::move(msg));
        driver.frame(*app);
    }

    bool drawn(const std::string& label) const { return driver.find_item(label).has_value(); }

    UiDriver driver;
    std::unique_ptr<QueryApp> app;
};

TEST_F(UpdateAreaTest, ShowsTheFirstRowWhoseConditionHolds) {
    struct Case {
        const char* name;
        bool ready;
        std::optional<std::string> error;
        bool available;
        bool entry;
        const char* shown;  // the row besides "回到导航首页", or nullptr
        bool red_text;      // "更新失败: {}" is drawn
    };
    const std::vector<Case> cases = {
        {"before the check", false, {}, false, false, nullptr, false},
        {"newer build found", false, {}, true, true, "立即更新", false},
        {"available without entry", false, {}, true, false, nullptr, false},
        {"download under way", false, {}, false, true, nullptr, false},
        {"failed check", false, "manifest 无 linux 平台", false, false,
         "更新失败: manifest 无 linux 平台", true},
        {"failed download", false, "sha256 校验失败", true, true, "更新失败: sha256 校验失败",
         true},
        {"downloaded", false, {}, false, true, nullptr, false},
        {"ready", true, {}, false, true, "重启应用完成更新", false},
        // The restart failed: the button stays for another try, and the failure shows.
        {"ready after a failed restart", true, "写入更新脚本失败", false, true, "重启应用完成更新",
         true},
    };
    const std::vector<std::string> rows = {"重启应用完成更新", "立即更新"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->update.ready = c.ready;
        app->update.error = c.error;
        app->update.available = c.available;
        app->update.entry.reset();
        if (c.entry) app->update.entry = newer_entry();
        driver.frame(*app);
        for (const auto& row : rows) EXPECT_EQ(drawn(row), c.shown && row == c.shown) << row;
        EXPECT_EQ(drawn("更新失败: " + c.error.value_or("")), c.red_text);
        const auto back = driver.find_item("回到导航首页");
        ASSERT_TRUE(back);
        if (c.shown) {
            // Right to left: the first row sits at the row's right end.
            const auto first = driver.find_item(c.shown);
            ASSERT_TRUE(first);
            EXPECT_GT(first->min.x, back->max.x);
            if (c.ready && c.red_text) {
                const auto text = driver.find_item("更新失败: " + *c.error);
                ASSERT_TRUE(text);
                EXPECT_LT(text->max.x, first->min.x) << "the failure sits left of the button";
                EXPECT_GT(text->min.x, back->max.x);
            }
        }
    }
}

TEST_F(UpdateAreaTest, UpdateButtonStartsOneDownloadAndHidesFromTheNextFrame) {
    deliver(WorkerMsg{WorkerMsg::UpdateCheck{newer_entry()}});
    ASSERT_TRUE(drawn("立即更新"));
    ASSERT_TRUE(driver.click_item(*app, "立即更新"));
    EXPECT_TRUE(app->busy);
    EXPECT_EQ(app->status, "正在下载新版本，文件较大时可能需要数分钟，请稍候…");
    EXPECT_FALSE(app->update.available);
    EXPECT_EQ(driver.services().inputs_of(JobKind::UpdateDownload),
              std::vector<std::string>{"http://h/new"});
    driver.frame(*app);
    EXPECT_FALSE(drawn("立即更新"));
    EXPECT_TRUE(drawn("回到导航首页"));

    // A failed download: the red row stays for the rest of the run.
    deliver(WorkerMsg{WorkerMsg::UpdateDownload{"下载大小不符：2 != 3"}});
    EXPECT_FALSE(app->busy);
    for (int i = 0; i < 3; ++i) {
        driver.frame(*app);
        EXPECT_TRUE(drawn("更新失败: 下载大小不符：2 != 3"));
        EXPECT_FALSE(drawn("立即更新"));
    }
    EXPECT_EQ(driver.services().inputs_of(JobKind::UpdateDownload).size(), 1u);
}

TEST_F(UpdateAreaTest, RestartWithoutTheDownloadKeepsRunningAndSaysSo) {
    test::TempDir temp("trelvo_update_area");
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path().string());
    app->update.entry = newer_entry();
    app->update.ready = true;
    app->update.download = temp.path() / "trelvo_update.1.abcdefghijkl.tmp";
    driver.frame(*app);
    for (int click = 0; click < 2; ++click) {
        ASSERT_TRUE(driver.click_item(*app, "重启应用完成更新"));
        EXPECT_EQ(app->update.error, "更新文件不存在，请重新下载");
        EXPECT_EQ(app->status, "更新失败: 更新文件不存在，请重新下载");
        driver.frame(*app);
        EXPECT_TRUE(drawn("重启应用完成更新"));
        EXPECT_TRUE(drawn("更新失败: 更新文件不存在，请重新下载"));
        EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "no script without a download";
    }
}

TEST_F(UpdateAreaTest, BackToNavigationDropsThePageAndNothingElse) {
    QuotePage page;
    page.title = "报价";
    page.url = "http://h/page";
    page.text = "a\n";
    page.kind = "text";
    deliver(WorkerMsg{WorkerMsg::Page{page}});
    ASSERT_TRUE(app->current_page);
    app->selected_category = 2;
    app->search.text = "iphone";
    app->busy = true;
    app->status = "正在抓取 手机报价";
    ASSERT_TRUE(driver.click_item(*app, "回到导航首页"));
    EXPECT_EQ(app->view_mode, ViewMode::Navigation);
    EXPECT_FALSE(app->current_page);
    EXPECT_EQ(app->selected_category, 2u);
    EXPECT_EQ(app->search.text, "iphone");
    EXPECT_TRUE(app->busy);
    EXPECT_EQ(app->status, "正在抓取 手机报价");
}

}  // namespace
}  // namespace trelvo
