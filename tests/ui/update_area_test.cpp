// The update area in headless frames: which row shows when, the update button's click, the
// failed download, a restart whose download has gone, and the way back to navigation.
#include "ui/update_area.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/sha256.h"
#include "support/ui_driver.h"
#include "ui/kit/kit_testing.h"
#include "update/replace_script.h"
#include "update/update_failures.h"
#include "update/update_jobs.h"

namespace trelvo {
namespace {

using test::UiDriver;

// A fixed entry with a 64-character digest field; its URL is the one the download job must
// receive.
PlatformEntry newer_entry() {
    return PlatformEntry{"trelvo", 2000000000000, 3, std::string(64, 'a'), "http://h/new"};
}

// SetUp runs the start-up frame, then clears the recorded jobs so later job assertions count only
// what the test itself caused.
class UpdateAreaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = driver.make_app();
        driver.frame(*app);
        driver.services().jobs.clear();
    }

    // Sends the message through the app's own sender and runs a frame, so it is handled before the
    // test looks.
    void deliver(WorkerMsg msg) {
        app->sender.send(std::move(msg));
        driver.frame(*app);
    }

    bool drawn(const std::string& label) const { return driver.find_item(label).has_value(); }

    UiDriver driver;
    std::unique_ptr<QueryApp> app;
};

// Priority: ready shows the restart button even with an error beside it. Otherwise an error shows
// only red text and hides the update button, as in the failed-download row. The update button
// needs both available and an entry. An entry alone (download under way or done) shows nothing but
// the back button.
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
    // The two buttons the area can show; each case expects at most one of them.
    const std::vector<std::string> rows = {"重启应用完成更新", "立即更新"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->update.ready = c.ready;
        app->update.error = c.error;
        app->update.available = c.available;
        // The entry is cleared first so one case's entry cannot carry into the next.
        app->update.entry.reset();
        if (c.entry) app->update.entry = newer_entry();
        driver.frame(*app);
        for (const auto& row : rows) EXPECT_EQ(drawn(row), c.shown && row == c.shown) << row;
        // With no error this looks for the bare prefix, which must then be absent.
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

// One click marks the app busy, sets the download status, clears available and queues one download
// with the entry's address. From the next frame the button is gone.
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

// The download path names no existing file, so each click reports the same error in both the area
// and the status and keeps the restart button. The empty runtime folder shows no script was
// written.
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

// Run by ARestartIntoAReadOnlyInstallFolderShowsItsFailure only, in a mount namespace where
// this test program's folder is read-only, with a temporary folder of the parent's.
TEST_F(UpdateAreaTest, DISABLED_ReadOnlyInstallFolderChild) {
    // A real file whose size and SHA-256 match the entry, so the restart passes the download check
    // and fails only when staging the update into the read-only folder. The download must stay and
    // no .sh file may appear.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(runtime);
    const std::string build = "the new build";
    const auto download = std::filesystem::path(runtime) / "trelvo_update.1.readonlyfold.tmp";
    std::ofstream(download, std::ios::binary) << build;
    Sha256 hash;
    hash.update(build);
    app->update.entry = PlatformEntry{"trelvo", 2, build.size(), hash.hex_digest(), "http://h/n"};
    app->update.ready = true;
    app->update.download = download;
    app->status = "新版已下载，点击重启应用完成更新";
    driver.frame(*app);
    ASSERT_TRUE(driver.click_item(*app, "重启应用完成更新"));
    const std::string failure = "暂存更新文件失败: Read-only file system (os error 30)";
    EXPECT_EQ(app->update.error, failure);
    EXPECT_EQ(app->status, "更新失败: " + failure);
    driver.frame(*app);
    EXPECT_TRUE(drawn("重启应用完成更新"));
    EXPECT_TRUE(drawn("更新失败: " + failure));
    EXPECT_TRUE(std::filesystem::exists(download)) << "the download stays for another try";
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
        EXPECT_FALSE(entry.path().extension() == ".sh") << "a script was written";
    }
}

TEST_F(UpdateAreaTest, ARestartIntoAReadOnlyInstallFolderShowsItsFailure) {
    // Permission bits do not stop root, so the folder is made read-only by a bind mount in
    // a mount namespace of the child's own (with a user namespace when not root).
    const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -rm";
    // Probes whether unshare works here at all, and skips the test when it does not.
    if (std::system((unshare + " true >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "no mount namespace here (" << unshare << " refused)";
    }
    const auto program = os::executable_path();
    ASSERT_TRUE(program);
    test::TempDir temp("trelvo_update_ro");
    const auto out = temp.path() / "child.out";
    // Inside the new namespace, $1 is the program's folder and $2 the program. The folder is
    // bind-mounted onto itself, then remounted read-only, and exit code 97 marks a failed mount.
    // The child then runs only the disabled test, and all output goes to a file in the temp
    // folder.
    const std::string command =
        "XDG_RUNTIME_DIR='" + temp.path().string() + "' " + unshare +
        " sh -c 'mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 97; "
        "exec \"$2\" --gtest_also_run_disabled_tests "
        "--gtest_filter=UpdateAreaTest.DISABLED_ReadOnlyInstallFolderChild' sh '" +
        program->parent_path().string() + "' '" + program->string() + "' >'" + out.string() +
        "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    const std::string output((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // 97 means the mount could not be made, so the test skips. Otherwise the child must exit 0
    // with exactly one passed test, and no staged update may be left beside the program.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    if (WEXITSTATUS(status) == 97) GTEST_SKIP() << "cannot mount read-only here: " << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(staged_update_path(*program)));
}

// Going back switches to navigation and drops the page but keeps the selected category, the search
// text, the busy flag and the status.
TEST_F(UpdateAreaTest, BackToNavigationDropsThePageAndNothingElse) {
    QuotePage page;
    page.title = "报价";
    page.url = "http://h/page";
    page.text = "a\n";
    page.kind = CategoryKind::Text;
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
    // Appends a long mixed CJK and ASCII segment until the folder passes 230 bytes. Both paths of
    // the replace failure share it, which gives the longest text the area can show.
    std::string folder = "/home/user";
    while (folder.size() < 230) folder += "/一个很长的文件夹名称-long-folder-name";
    return update_failure(UpdateFailure::ReplaceFailed,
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
    // Each width gets its own driver window. The mouse starts off screen so no tooltip shows while
    // the three frames lay out the header.
    for (const float width : {1024.f, 1280.f, 1366.f, 1400.f, 1920.f}) {
        UiDriver driver(ImVec2(width, 800.f));
        auto app = driver.make_app();
        app->update.error = failure;
        driver.move_mouse(ImVec2(-100, -100));
        driver.frames(*app, 3);
        std::vector<kit::RecordedItem> placed;
        // The buttons are listed left to right. Each must lie inside the window and end before the
        // next one starts.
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
        // The last recorded item with the failure prefix is the shown label. It must be cut with
        // "…", be shorter than the whole text, and sit between the back button and the right edge.
        std::optional<kit::RecordedItem> label;
        for (const auto& item : kit::recorded_items()) {
            if (item.label.starts_with("更新失败: ")) label = item;
        }
        ASSERT_TRUE(label) << width;
        EXPECT_TRUE(label->label.ends_with("…")) << width;
        EXPECT_LT(label->label.size(), shown_whole.size());
        // Indexes into the button list: 3 is the fourth button and 4 the back button.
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
