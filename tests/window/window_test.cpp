// The program in a real window: under Xvfb it opens, finds its sample site on a click, sleeps
// while idle and exits with 0 when the window is asked to close; without a display it exits with 1
// and "Error: ...".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scraper/page_cache.h"
#include "support/window_support.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

TEST(WindowTest, WithoutADisplayTheProgramSaysErrorAndExitsWithOne) {
    TempDir dir("trelvo_window_test");
    const pid_t pid = spawn({TRELVO_SAMPLE_PROGRAM},
                            environment({"DISPLAY", "WAYLAND_DISPLAY"},
                                        {"XDG_CACHE_HOME=" + (dir.path() / "cache").string()}),
                            dir.path() / "out", dir.path() / "err");
    ASSERT_GT(pid, 0);
    const auto code = wait_exit(pid, 60000ms);
    ASSERT_TRUE(code) << "the program did not end";
    EXPECT_EQ(*code, 1);
    const std::string err = read_file(dir.path() / "err");
    ASSERT_EQ(err.rfind("Error: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    EXPECT_EQ(err.back(), '\n');
}

TEST(WindowTest, OpensFindsTheSampleSiteOnAClickAndClosesWithZero) {
    SampleWindow run("trelvo_window_test");
    ASSERT_EQ(run.start(), "");
    Xvfb& xvfb = run.xvfb;
    SampleProgram& program = run.program();
    const std::string& window = run.window;
    // The window system knows the program by its application name.
    EXPECT_EQ(xvfb.xdotool({"search", "--class", "^trelvo-quick-query$"}), window + "\n");
    EXPECT_EQ(xvfb.xdotool({"search", "--classname", "^trelvo-quick-query$"}), window + "\n");

    // The window has its inner size and shows something drawn, not one flat colour.
    const auto geometry = xvfb.geometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 1400);
    EXPECT_EQ(geometry->height, 900);
    const auto shot = xvfb.screenshot(run.dir.path() / "start.png", window);
    ASSERT_TRUE(shot) << shot.error();
    ASSERT_EQ(shot->width, 1400u);
    const Rgba corner = pixel_at(*shot, 0, 0);
    bool varied = false;
    for (uint32_t y = 0; y < shot->height && !varied; y += 7)
        for (uint32_t x = 0; x < shot->width && !varied; x += 7)
            varied = pixel_at(*shot, x, y) != corner;
    EXPECT_TRUE(varied) << "the window shows one flat colour";

    // The first category of the left panel: its page job fetches the page from the sample
    // site and writes it to the page cache. It lies below the header row (30 points high).
    const fs::path page_file =
        cache_file_path(program.page_cache_dir(), program.site().second_origin() + "/sj-price");
    EXPECT_TRUE(xvfb.click(window, 40, 64, [&] { return fs::exists(page_file); }))
        << "the click fetched no page";

    // The second category, with the move, the press and the release sent at once: they
    // reach the program in one poll of its events, and the click still counts.
    xvfb.xdotool({"mousemove", "--window", window, "40", "120", "mousedown", "1", "mouseup", "1"});
    const fs::path second_file =
        cache_file_path(program.page_cache_dir(), program.site().second_origin() + "/thinkpad-sz");
    const auto second_until = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(second_file) && std::chrono::steady_clock::now() < second_until) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(fs::exists(second_file)) << "a press and release in one poll was lost";

    // Nothing asks for frames now: the UI thread sleeps until the next input.
    EXPECT_TRUE(program.wait_until_idle(30s)) << "the idle window keeps drawing";
    const long before = thread_cpu_ticks(program.pid(), program.pid());
    std::this_thread::sleep_for(2s);
    const long after = thread_cpu_ticks(program.pid(), program.pid());
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, sysconf(_SC_CLK_TCK) / 10) << "the idle window keeps drawing";

    const auto code = program.close(30s);
    ASSERT_TRUE(code) << "the program did not end after the close request";
    EXPECT_EQ(*code, 0) << program.stderr_text();
    EXPECT_EQ(program.stderr_text(), "") << "a closed window writes nothing";
}

// How a click's press and release reach the program: both at once (within one poll of the
// run loop), or the release only after the loop has gone idle. Each must click the first
// category once, with no second try.
TEST(WindowTest, ACategoryClickArrivesHoweverItsPressAndReleaseAreTimed) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> steps;  // xdotool commands after the move
        std::chrono::milliseconds pause;              // between the steps
    };
    const Case cases[] = {
        {"press and release at once", {{"mousedown", "1", "mouseup", "1"}}, 0ms},
        {"release after the loop idles", {{"mousedown", "1"}, {"mouseup", "1"}}, 2000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleWindow run("trelvo_window_test");
        ASSERT_EQ(run.start(), "");
        SampleProgram& program = run.program();
        run.xvfb.xdotool({"mousemove", "--window", run.window, "40", "64"});
        ASSERT_TRUE(program.wait_until_idle(30s)) << "the pointer's move never settled";
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(c.pause);
            run.xvfb.xdotool(c.steps[i]);
        }
        const fs::path page_file =
            cache_file_path(program.page_cache_dir(), program.site().second_origin() + "/sj-price");
        EXPECT_TRUE(wait_until([&] { return fs::exists(page_file); }, 30s)) << "the click was lost";
        const auto code = program.close(30s);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0) << program.stderr_text();
    }
}

// The real program takes nothing from the environment: no variable of ours is named in it
// (the sample build, which reads its site and a start-up hook from there, is another file).
TEST(WindowTest, TheShippedProgramNamesNoVariableOfItsOwn) {
    const std::string program = read_file(TRELVO_PROGRAM);
    ASSERT_FALSE(program.empty()) << TRELVO_PROGRAM;
    EXPECT_EQ(program.find("TRELVO_"), std::string::npos);
    EXPECT_NE(read_file(TRELVO_SAMPLE_PROGRAM).find("TRELVO_FIRST_FRAME_FILE"), std::string::npos)
        << "the check would not see a name";
}

}  // namespace
}  // namespace trelvo::test
