// The update area in headless frames: which row shows when, the update button's click, the
// failed download, a restart whose download has gone, and the way back to navigation.
#include "ui/update_area.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ui_driver.h"
#include "update/update_failures.h"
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
    };
    const std::vector<Case> cases = {
        {"before the check", false, {}, false, false, nullptr},
        {"newer build found", false, {}, true, true, "立即更新"},
        {"available without entry", false, {}, true, false, nullptr},
        {"download under way", false, {}, false, true, nullptr},
        {"failed check", false, "manifest 无 linux 平台", false, false,
         "更新失败: manifest 无 linux 平台"},
        {"failed download", false, "sha256 校验失败", true, true, "更新失败: sha256 校验失败"},
        {"downloaded", false, {}, false, true, nullptr},
        {"ready", true, {}, false, true, "重启应用完成更新"},
        {"ready after a failed restart", true, "写入更新脚本失败", false, true, "重启应用完成更新"},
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
        EXPECT_EQ(drawn("更新失败: " + c.error.value_or("")),
                  c.shown && std::string(c.shown).starts_with("更新失败"));
        const auto back = driver.find_item("回到导航首页");
        ASSERT_TRUE(back);
        if (c.shown) {
            // Right to left: the first row sits at the row's right end.
            const auto first = driver.find_item(c.shown);
            ASSERT_TRUE(first);
            EXPECT_GT(first->min.x, back->max.x);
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
    ASSERT_EQ(update_download_path().value().parent_path(), temp.path());
    app->update.entry = newer_entry();
    app->update.ready = true;
    driver.frame(*app);
    for (int click = 0; click < 2; ++click) {
        ASSERT_TRUE(driver.click_item(*app, "重启应用完成更新"));
        EXPECT_EQ(app->update.error, "更新文件不存在，请重新下载");
        EXPECT_TRUE(drawn("重启应用完成更新"));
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

namespace trelvo {
namespace {

// The longest text the area shows: the replace failure naming two full, long paths.
std::string replace_failure_with_long_paths() {
    std::string folder = "/home/user";
    while (folder.size() < 230) folder += "/一个很长的文件夹名称-long-folder-name";
    return update_failure(UpdateFailure::replace_failed,
                          {folder + "/trelvo_update.tmp", folder + "/trelvo-quick-query"});
}

// At every window width the header is drawn in, down below the smallest screen's, the header's
// buttons stay whole and apart, the failure takes what is left right of them, cut with "…",
// and hovering it shows the whole text on the screen.
TEST(UpdateAreaRoom, TheLongestFailureNeverPushesTheHeaderButtonsOut) {
    const std::string failure = replace_failure_with_long_paths();
    const std::string shown_whole = "更新失败: " + failure;
    const std::vector<const char*> buttons = {"鹭汀商行", "微信二维码", "Telegram",
                                              "微信报价小程序", "回到导航首页"};
    for (const float width : {1024.f, 1280.f, 1366.f, 1400.f, 1920.f}) {
        UiDriver driver(ImVec2(width, 800.f));
        auto app = driver.make_app();
        app->update.error = failure;
        driver.move_mouse(ImVec2(-100, -100));
        driver.frames(*app, 3);
        std::vector<kit::RecordedItem> placed;
        for (const char* label : buttons) {
            const auto item = driver.find_item(label);
            ASSERT_TRUE(item) << label << " at " << width;
            EXPECT_GE(item->min.x, 0.f) << label << " at " << width;
            EXPECT_LE(item->max.x, width) << label << " at " << width;
            placed.push_back(*item);
        }
        for (size_t i = 1; i < placed.size(); ++i) {
            EXPECT_LE(placed[i - 1].max.x, placed[i].min.x)
                << placed[i - 1].label << " overlaps " << placed[i].label << " at " << width;
        }
        std::optional<kit::RecordedItem> label;
        for (const auto& item : kit::recorded_items()) {
            if (item.label.starts_with("更新失败: ")) label = item;
        }
        ASSERT_TRUE(label) << width;
        EXPECT_TRUE(label->label.ends_with("…")) << width;
        EXPECT_LT(label->label.size(), shown_whole.size());
        const auto& miniprogram = placed[3];
        const auto& back = placed[4];
        // The area runs from the right edge leftwards: the failure, then the way back.
        EXPECT_GE(label->min.x, back.max.x) << width;
        EXPECT_LE(label->max.x, width) << width;
        EXPECT_GE(back.min.x, miniprogram.max.x) << width;

        // The whole text on hover, wrapped to stay on the screen.
        driver.move_mouse(
            ImVec2((label->min.x + label->max.x) / 2, (label->min.y + label->max.y) / 2));
        driver.frames(*app, 2);
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_TRUE(tip && tip->Active) << width;
        EXPECT_LE(tip->Size.x, width) << width;
        EXPECT_GT(tip->Size.y, 2 * ImGui::GetTextLineHeight()) << "wrapped at " << width;
    }
}

}  // namespace
}  // namespace trelvo
