// Every click and key that changes the state shows its effect in a frame of its own, with no
// further input: the real run loop (frames on demand) in a window under Xvfb, driven with
// xdotool from a second thread, the pointer left where it clicked.
//
// Each step sets up the state on the UI thread, clicks one item (found in the recorded items
// of the settled frame) and waits until the loop has gone idle. The state the last frame
// started from is what that frame drew: it must already carry the click's effect.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ui_driver.h"
#include "support/window_support.h"
#include "ui/frame_update.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_testing.h"
#include "ui/kit/native_runner.h"
#include "ui/startup.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

// The outside world as the program sees it, but nothing leaves the process: jobs and URLs
// are only counted; textures are real, so the viewer draws its image.
class LoopServices final : public Services {
  public:
    std::expected<void, std::string> open_url(const std::string&) override { return {}; }
    std::expected<void, std::string> set_clipboard_text(const std::string&) override { return {}; }
    std::expected<void, std::string> set_clipboard_image(const DecodedImage&) override {
        return {};
    }
    kit::Texture upload_texture(const DecodedImage& image, std::string_view) override {
        return kit::upload_gl_texture(image);
    }
    void start_job(JobKind, std::string, std::function<void()>) override {}
};

// What a frame started from: the fields the steps change.
struct Seen {
    bool verify_open = false;
    std::optional<std::string> viewer_url;
    float viewer_zoom = 1.f;
    ViewMode view_mode = ViewMode::Navigation;
    std::string search_text;
    bool filter_hits_only = false;
    bool has_page = false;
    std::string status;
    std::optional<size_t> selected_category;
    bool update_available = false;
    std::vector<std::string> items;  // labels of the items the frame drew
};

Seen seen_of(const QueryApp& app) {
    Seen s;
    s.verify_open = app.verify.url.has_value();
    s.viewer_url = app.viewer.url;
    s.viewer_zoom = app.viewer.zoom;
    s.view_mode = app.view_mode;
    s.search_text = app.search.text;
    s.filter_hits_only = app.search.filter_hits_only;
    s.has_page = app.current_page.has_value();
    s.status = app.status;
    s.selected_category = app.selected_category;
    s.update_available = app.update.available;
    return s;
}

bool drew(const Seen& s, const std::string& label) {
    for (const auto& item : s.items)
        if (item == label) return true;
    return false;
}

// Shared between the UI thread (the loop) and the driver thread.
struct Shared {
    std::mutex mutex;
    std::vector<std::function<void(QueryApp&)>> setups;  // run before the next frame
    Seen last;                                           // the last frame drawn
    Seen after;                              // the state the last frame left, with the same items
    std::vector<kit::RecordedItem> items;    // its recorded items
    std::optional<ImVec2> table_row;         // a table row's centre, if shown
    std::optional<ImVec2> viewer_close_box;  // the viewer's title-bar close box
    std::atomic<long> frames{0};
    std::atomic<bool> drawing{false};  // a frame is being drawn now
};

class LoopApp final : public kit::App {
  public:
    LoopApp(std::unique_ptr<QueryApp> app, Shared& shared) : app_(std::move(app)), shared_(shared) {
        kit::set_item_recording(true);
    }
    void update() override {
        shared_.drawing = true;
        std::vector<std::function<void(QueryApp&)>> setups;
        {
            std::lock_guard lock(shared_.mutex);
            setups.swap(shared_.setups);
        }
        for (auto& setup : setups) {
            // No job runs here, so nothing would clear a spinner an earlier step left on.
            app_->busy = false;
            setup(*app_);
        }
        Seen seen = seen_of(*app_);
        update_frame(*app_);
        for (const auto& item : kit::recorded_items()) seen.items.push_back(item.label);
        std::optional<ImVec2> row, close_box;
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (!window->Active) continue;
            const std::string name = window->Name;
            if (name.find("quote_table_scroll") != std::string::npos)
                row = ImVec2(window->Pos.x + 60.f, window->Pos.y + 12.f);
            // The viewer's own "关闭" may lie below its fixed height; its close box never.
            if (name.starts_with("图片查看") && !(window->Flags & ImGuiWindowFlags_ChildWindow)) {
                const ImRect title = window->TitleBarRect();
                const float box = title.GetHeight() - ImGui::GetStyle().FramePadding.y * 2;
                close_box = ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - box / 2,
                                   title.GetCenter().y);
            }
        }
        Seen after = seen_of(*app_);
        after.items = seen.items;
        std::lock_guard lock(shared_.mutex);
        shared_.last = std::move(seen);
        shared_.after = std::move(after);
        shared_.items = kit::recorded_items();
        shared_.table_row = row;
        shared_.viewer_close_box = close_box;
        ++shared_.frames;
        shared_.drawing = false;
    }

  private:
    std::unique_ptr<QueryApp> app_;
    Shared& shared_;
};

// Waits until no frame was drawn or begun for `quiet` (the loop sleeps in its event wait);
// on a busy machine one frame can take longer than that.
bool wait_idle(const Shared& shared, std::chrono::milliseconds quiet = 600ms,
               std::chrono::milliseconds limit = 20s) {
    long last = shared.frames.load();
    auto quiet_since = std::chrono::steady_clock::now();
    const auto until = quiet_since + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        const long now = shared.frames.load();
        if (now != last || shared.drawing) {
            last = now;
            quiet_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quiet_since >= quiet) {
            return true;
        }
    }
    return false;
}

QuotePage table_page() {
    QuotePage page;
    page.title = "笔记本报价";
    page.url = "http://127.0.0.1:9/nb";
    page.kind = CategoryKind::Text;
    page.text = "T-Nova 14 ￥4999\nE-Lite 16 ￥5999\n";
    page.lines = {QuoteLine{"T-Nova 14", "U7/32G/1T", {4999}, ""},
                  QuoteLine{"E-Lite 16", "R7/16G/512G", {5999}, ""}};
    page.line_count = 2;
    return page;
}

// One input: the state it starts from, where it goes and what the next frame must show.
struct Step {
    const char* name;
    std::function<void(QueryApp&)> setup;
    // Label of a recorded item (its first occurrence), "" for a table row, "@card" for the
    // first category card, "@viewer_close_box" for the viewer's close box.
    std::string target;
    int button = 1;  // xdotool's button: 1 primary, 3 secondary
    std::function<bool(const Seen&)> shown;
};

std::vector<Step> steps() {
    auto with_page = [](QueryApp& app) {
        app.verify.url.reset();
        app.viewer.url.reset();
        app.search.reset();
        app.search.filter_hits_only = false;
        show_page(app, table_page());
    };
    auto with_verification = [](QueryApp& app) {
        app.verify.url = "http://127.0.0.1:9/yanzheng/index.php?callback=x";
        app.verify.retry_target = RetryTarget{RetryTarget::CategoryIndex{0}};
    };
    return {
        {"verification close", with_verification, "关闭", 1,
         [](const Seen& s) { return !s.verify_open && !drew(s, "已完成验证，重试"); }},
        {"verification retry", with_verification, "已完成验证，重试", 1,
         [](const Seen& s) { return !s.verify_open && s.status.starts_with("正在抓取"); }},
        {"viewer open", [](QueryApp&) {}, "微信报价小程序", 1,
         [](const Seen& s) { return s.viewer_url && drew(s, "放大 +"); }},
        {"viewer zoom", [](QueryApp&) {}, "放大 +", 1,
         [](const Seen& s) { return s.viewer_zoom > 1.f; }},
        {"viewer close", [](QueryApp&) {}, "@viewer_close_box", 1,
         [](const Seen& s) { return !s.viewer_url && !drew(s, "放大 +"); }},
        {"text tab", with_page, "文字报价", 1,
         [](const Seen& s) { return s.view_mode == ViewMode::Text; }},
        {"table tab", [](QueryApp&) {}, "表格报价", 1,
         [](const Seen& s) { return s.view_mode == ViewMode::Table; }},
        {"clear", [](QueryApp& app) { app.search.text = "Nova"; }, "清除", 1,
         [](const Seen& s) { return s.search_text.empty(); }},
        {"hits only", [](QueryApp&) {}, "仅命中", 1,
         [](const Seen& s) { return s.filter_hits_only; }},
        {"row copy",
         [](QueryApp& app) {
             app.search.filter_hits_only = false;
             app.status = "";
         },
         "", 3, [](const Seen& s) { return s.status == "已复制当前行到剪贴板"; }},
        {"update now",
         [](QueryApp& app) {
             app.update.entry = PlatformEntry{"trelvo.exe", 1, 1, std::string(64, 'a'),
                                              "http://127.0.0.1:9/trelvo.exe"};
             app.update.available = true;
         },
         "立即更新", 1, [](const Seen& s) { return !s.update_available && !drew(s, "立即更新"); }},
        {"card while a page shows",
         [&](QueryApp& app) {
             with_page(app);
             app.selected_category.reset();
         },
         "@card", 1, [](const Seen& s) { return s.selected_category == size_t{0}; }},
        {"back to navigation", with_page, "回到导航首页", 1,
         [](const Seen& s) { return s.view_mode == ViewMode::Navigation && !s.has_page; }},
    };
}

class FrameEffectWindowTest : public XvfbTest {};

TEST_F(FrameEffectWindowTest, EveryInputShowsInTheNextFrameWithoutAnotherInput) {
    ScopedEnv display("DISPLAY", xvfb.display());
    ScopedEnv cache_home("XDG_CACHE_HOME", dir.path().string());
    Shared shared;
    std::vector<std::string> failures;
    std::thread driver;
    const std::vector<Step> table = steps();
    std::string first_category;

    auto drive = [&] {
        std::string window;
        wait_until([&] { return !(window = xvfb.find_window("frame effect")).empty(); }, 20s);
        if (window.empty()) {
            failures.push_back("no window");
        }
        for (const Step& step : table) {
            if (window.empty()) break;
            {
                std::lock_guard lock(shared.mutex);
                shared.setups.push_back(step.setup);
            }
            kit::wake_run_loop();
            // The pointer stays out of the way while the state settles.
            xvfb.xdotool({"mousemove", "--window", window, "5", "880"});
            wait_idle(shared);
            std::optional<ImVec2> at;
            {
                std::lock_guard lock(shared.mutex);
                if (step.target.empty()) {
                    at = shared.table_row;
                } else if (step.target == "@viewer_close_box") {
                    at = shared.viewer_close_box;
                } else {
                    for (const auto& item : shared.items) {
                        const bool card = step.target == "@card" &&
                                          item.label.find(first_category) != std::string::npos &&
                                          item.min.x < 300.f;
                        if (card || item.label == step.target) {
                            at = ImVec2((item.min.x + item.max.x) / 2,
                                        (item.min.y + item.max.y) / 2);
                            break;
                        }
                    }
                }
            }
            if (!at) {
                failures.push_back(std::string(step.name) + ": nothing to click");
                continue;
            }
            // Moves, then clicks; nothing moves after the click. A click the busy machine
            // lost (the state has not changed at all) is made again, up to five times.
            for (int attempt = 0; attempt < 5; ++attempt) {
                // One xdotool call: the move and the click come as quickly as a user's hand.
                xvfb.xdotool({"mousemove", "--window", window,
                              std::to_string(static_cast<int>(at->x)),
                              std::to_string(static_cast<int>(at->y)), "click",
                              std::to_string(step.button)});
                // A click that starts a job leaves the spinner on: frames keep coming, and
                // the effect shows in them.
                wait_idle(shared, 600ms, 10s);
                std::lock_guard lock(shared.mutex);
                if (step.shown(shared.after)) break;
            }
            if (std::getenv("TRELVO_FRAME_SHOTS")) {
                (void)xvfb.screenshot(
                    std::string(std::getenv("TRELVO_FRAME_SHOTS")) + "/" + step.name + ".png",
                    window);
            }
            std::lock_guard lock(shared.mutex);
            if (!step.shown(shared.after)) {
                failures.push_back(std::string(step.name) + ": the click had no effect");
            } else if (!step.shown(shared.last)) {
                std::string drawn;
                for (const auto& item : shared.last.items) drawn += " [" + item + "]";
                failures.push_back(std::string(step.name) +
                                   ": the last frame drawn does not show the effect; it drew" +
                                   drawn);
            }
        }
        {
            std::lock_guard lock(shared.mutex);
            shared.setups.push_back([](QueryApp&) { kit::request_close(); });
        }
        kit::wake_run_loop();
    };

    kit::NativeOptions options;
    options.title = "frame effect";
    options.inner_width = 1400;
    options.inner_height = 900;
    // The loop runs in a child process that ends with _Exit, as the program does: the GL
    // driver's own allocations are not the test's to answer for at exit.
    const fs::path report = dir.path() / "failures.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto outcome =
            kit::run_native("trelvo-frame-effect", options, [&]() -> std::unique_ptr<kit::App> {
                auto app = query_app_new(unreachable_site(), std::make_shared<LoopServices>());
                if (!app) std::_Exit(3);
                first_category = (*app)->categories.front().name;
                driver = std::thread(drive);
                return std::make_unique<LoopApp>(std::move(*app), shared);
            });
        if (driver.joinable()) driver.join();
        if (!outcome) failures.push_back("run loop: " + outcome.error());
        std::ofstream out(report);
        for (const auto& failure : failures) out << failure << "\n";
        out.close();
        std::_Exit(out ? 0 : 2);
    }
    const auto code = wait_exit(child, 5min);
    ASSERT_TRUE(code) << "the run loop did not end";
    ASSERT_EQ(*code, 0);
    std::ifstream in(report);
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) {
        ADD_FAILURE() << line;
        ++count;
    }
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace trelvo::test
