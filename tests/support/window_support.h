#pragma once
// Helpers for tests of the program in a real window under Xvfb: start processes without a
// shell, wait for them, drive the window with xdotool, take screenshots and read their pixels
// back, measure whether the program sleeps, and start the sample site on free ports together
// with the program build that reads it.
//
// Typical use: a gtest fixture starts an X server of its own, the sample site and the
// sample program, and waits until the window is up and idle:
//
//     class MyWindowTest : public SampleWindowTest {};
//     TEST_F(MyWindowTest, ClickLoadsThePage) {
//         ASSERT_TRUE(xvfb.click(window, 40, 50, [&] { return fs::exists(page_file); }));
//         auto shot = xvfb.screenshot(dir.path() / "shot.png", window);
//         ASSERT_TRUE(shot) << shot.error();
//         Rgba p = pixel_at(*shot, 10, 10);
//         EXPECT_EQ(program().close(30s), 0);
//     }
//
// Tests that run something else on the display derive from XvfbTest, which starts only the
// X server. A missing tool fails the test rather than skipping it silently.
//
// Tests that bind no fixed port still share the machine; run them as the project says, in a
// private network namespace, when other jobs may be running.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/records.h"
#include "sample_site.h"
#include "support/test_folders.h"  // TempDir, ScopedEnv

namespace trelvo::test {

namespace fs = std::filesystem;

// The window title of the program.
inline constexpr const char* kWindowTitle = "鹭汀商行快速查询系统";

// Whole file, or "" when it cannot be read.
std::string read_file(const fs::path& path);

// This process's environment with the variables named in `drop` removed and the
// "NAME=value" entries of `set` put in (replacing any of the same name).
std::vector<std::string> environment(const std::vector<std::string>& drop,
                                     const std::vector<std::string>& set);

// Starts a program (looked up on PATH) without a shell: stdin from /dev/null, stdout and
// stderr to the files given, and optionally `fd3` as descriptor 3. -1 on failure.
pid_t spawn(std::vector<std::string> args, std::vector<std::string> env, const fs::path& out,
            const fs::path& err, int fd3 = -1);

// The exit code (128 + signal number for a signal), or nothing when the process did not end
// within `limit`; it is then killed and reaped.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit);

// Asks `done` every `interval` until it holds or `limit` has passed; whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds interval = std::chrono::milliseconds(200));

bool on_path(const std::string& program);
// True when Xvfb, xdotool and ImageMagick's import are all installed.
bool have_window_tools();

// User plus system CPU time so far in clock ticks, of the whole process or of one of its
// threads (the main thread's id is the process id); -1 when unknown.
long cpu_ticks(pid_t pid);
long thread_cpu_ticks(pid_t pid, pid_t tid);

// Waits until the process's main thread used no CPU between two samples `interval` apart
// (the UI thread sleeps in its event wait). False when that did not happen within `limit`
// or the process is gone.
bool wait_until_idle(pid_t pid, std::chrono::milliseconds limit,
                     std::chrono::milliseconds interval = std::chrono::milliseconds(500));

// Asks a window to close the way a window manager does: a WM_DELETE_WINDOW client message.
bool send_delete_window(const std::string& display, unsigned long window);

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
// The pixel at (x, y) of a decoded image; x and y must lie inside it.
Rgba pixel_at(const DecodedImage& image, uint32_t x, uint32_t y);

struct WindowGeometry {
    int x = 0, y = 0;  // top-left corner on the screen
    int width = 0, height = 0;
};

// An X server of its own on a display number it picks itself, stopped on destruction.
class Xvfb {
  public:
    Xvfb() = default;
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Logs go to `dir`/xvfb.out and xvfb.err; `dir` also holds the helpers' scratch files.
    bool start(const fs::path& dir, const std::string& screen = "1600x1000x24");
    const std::string& display() const { return display_; }

    // Output of `xdotool args...` on this display, "" when it failed or hung.
    std::string xdotool(std::vector<std::string> args) const;
    // First window whose title matches `title`, as its decimal id; "" when none.
    std::string find_window(const std::string& title) const;
    std::optional<WindowGeometry> geometry(const std::string& window) const;
    // Moves the pointer to (x, y) in the window's coordinates, then clicks `button`.
    void click_at(const std::string& window, int x, int y, int button = 1) const;
    // The click every real-window test makes: click_at, then wait up to `limit` for
    // `took_effect` (a state the click leads to: a file, a screenshot, an exit). A click
    // whose effect has not shown by then (a busy machine has lost one) is made once more,
    // with the same wait. Whether the effect showed. `took_effect` must not hold before
    // the click, and must hold soon after a click that arrived: a second click lands on
    // whatever the first one left under the pointer.
    bool click(const std::string& window, int x, int y, const std::function<bool()>& took_effect,
               std::chrono::milliseconds limit = std::chrono::seconds(20), int button = 1) const;
    // Types text into the focused window.
    void type(const std::string& text) const;
    // Screenshot of the whole screen ("root") or of one window, written as PNG to `png`
    // and decoded back with the program's own image decoder.
    std::expected<DecodedImage, std::string> screenshot(const fs::path& png,
                                                        const std::string& window = "root") const;

  private:
    std::string run_tool(std::vector<std::string> args) const;
    pid_t pid_ = -1;
    std::string display_;
    fs::path dir_;
};

// The sample site on free ports of 127.0.0.1 (in this process) and the sample program build
// started on a display and told those ports, with its cache under `dir`/cache.
class SampleProgram {
  public:
    static std::expected<std::unique_ptr<SampleProgram>, std::string> start(const Xvfb& xvfb,
                                                                            const fs::path& dir);
    ~SampleProgram();  // kills the program if it still runs
    SampleProgram(const SampleProgram&) = delete;
    SampleProgram& operator=(const SampleProgram&) = delete;

    pid_t pid() const { return pid_; }
    sample::SampleSite& site() { return *site_; }
    // The program's page-cache folder ("<cache home>/trelvo-quick-query/cache").
    fs::path page_cache_dir() const;
    std::string stderr_text() const;
    std::string stdout_text() const;
    bool running() const;

    // Waits for the program's window; its id, or "" when it did not appear in time.
    std::string wait_for_window(std::chrono::milliseconds limit);
    bool wait_until_idle(std::chrono::milliseconds limit) const {
        return test::wait_until_idle(pid_, limit);
    }
    // Asks the window to close and waits for the exit code (nothing when it hung).
    std::optional<int> close(std::chrono::milliseconds limit);

  private:
    SampleProgram() = default;
    const Xvfb* xvfb_ = nullptr;
    fs::path dir_;
    std::unique_ptr<sample::SampleSite> site_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string window_;
};

// An X server of its own on a free display, and a scratch folder for its logs and the
// test's files.
class XvfbDisplay {
  public:
    explicit XvfbDisplay(const std::string& prefix) : dir(prefix) {}
    // "" when the window tools are installed and the server runs, otherwise what went wrong.
    std::string start();

    TempDir dir;
    Xvfb xvfb;
    std::string screen = "1600x1000x24";  // Xvfb's screen, set before start
    std::string resources;                // X resources for xrdb, such as "Xft.dpi: 144\n"
};

// The usual start of a window test: an X server of its own, the sample site and program,
// its window found and its start-up finished.
//
//     SampleWindow run("trelvo_my_window_test");
//     ASSERT_EQ(run.start(), "");
//     run.xvfb.click(run.window, 40, 64, [&] { ... });
class SampleWindow : public XvfbDisplay {
  public:
    using XvfbDisplay::XvfbDisplay;
    // "" when the window is up and idle, otherwise what went wrong.
    std::string start();
    SampleProgram& program() { return *program_; }

    std::string window;

  private:
    std::unique_ptr<SampleProgram> program_;
};

// The same as gtest fixtures, started before each test; a suite whose tests all need the
// display derives from one of them.
class XvfbTest : public ::testing::Test, protected XvfbDisplay {
  protected:
    XvfbTest() : XvfbDisplay("trelvo_window_test") {}
    void SetUp() override { ASSERT_EQ(XvfbDisplay::start(), ""); }
};

class SampleWindowTest : public ::testing::Test, protected SampleWindow {
  protected:
    SampleWindowTest() : SampleWindow("trelvo_window_test") {}
    void SetUp() override { ASSERT_EQ(SampleWindow::start(), ""); }
};

}  // namespace trelvo::test
