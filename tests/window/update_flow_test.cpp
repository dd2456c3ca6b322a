// A user's update, in a real window under Xvfb: a copy of the program in a folder of its own
// finds a newer build in a local manifest, downloads it on "立即更新", and "重启应用完成更新"
// ends it with 0 while the replace script moves the new build over the copy, starts it and
// deletes itself. A download whose digest does not match shows the failure and never offers
// the restart.
//
// The buttons are found on screenshots of the header's right end: runs of pixels that differ
// from the panel's background, read from the right edge. "立即更新" is narrower than
// "回到导航首页" to its left, "重启应用完成更新" wider.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sha256.h"
#include "support/local_server.h"
#include "support/window_support.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

// 2100-01-01: newer than any copy of the program.
constexpr int64_t kNewBuildMtime = 4102444800000;

enum class AreaShows { Other, Update, Restart };

struct Run {
    int left = 0, right = 0;  // inclusive pixel columns
    int width() const { return right - left + 1; }
};

bool same(const Rgba& a, const Rgba& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Runs of non-background pixels along row y, from the right edge leftwards, until a gap
// wider than `max_gap`.
std::vector<Run> runs_from_right(const DecodedImage& shot, uint32_t y, Rgba bg, int max_gap) {
    std::vector<Run> runs;
    int x = static_cast<int>(shot.width) - 1;
    int gap = 0;
    while (x >= 0) {
        if (same(pixel_at(shot, x, y), bg)) {
            if (!runs.empty() && ++gap > max_gap) break;
            --x;
            continue;
        }
        gap = 0;
        Run run{x, x};
        while (x >= 0 && !same(pixel_at(shot, x, y), bg)) run.left = x--;
        runs.push_back(run);
    }
    return runs;
}

struct HeaderEnd {
    AreaShows shows = AreaShows::Other;
    int x = 0, y = 0;  // centre of the rightmost button
};

// Reads the two rightmost buttons of the header row on a window screenshot.
HeaderEnd read_header_end(const DecodedImage& shot) {
    HeaderEnd end;
    if (shot.width < 100 || shot.height < 100) return end;
    const Rgba bg = pixel_at(shot, shot.width - 3, 3);
    const uint32_t column = shot.width - 12;
    int top = -1, bottom = -1;
    for (uint32_t y = 0; y < 80; ++y) {
        if (!same(pixel_at(shot, column, y), bg)) {
            if (top < 0) top = static_cast<int>(y);
            bottom = static_cast<int>(y);
        } else if (top >= 0) {
            break;
        }
    }
    if (top < 0) return end;
    end.y = (top + bottom) / 2;
    const auto runs = runs_from_right(shot, end.y, bg, 20);
    if (runs.size() < 2 || runs[0].width() < 40) return end;
    end.x = (runs[0].left + runs[0].right) / 2;
    const double ratio = double(runs[0].width()) / runs[1].width();
    if (ratio < 0.85) end.shows = AreaShows::Update;
    if (ratio > 1.05) end.shows = AreaShows::Restart;
    return end;
}

// Whether the header's right half holds red text (the update failure).
bool red_text_in_header_end(const DecodedImage& shot) {
    for (uint32_t y = 0; y < std::min<uint32_t>(shot.height, 60); ++y) {
        for (uint32_t x = shot.width / 2; x < shot.width; ++x) {
            const Rgba p = pixel_at(shot, x, y);
            if (p.r > 150 && p.g < 100 && p.b < 100) return true;
        }
    }
    return false;
}

std::string sha256_hex(const std::string& bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.hex_digest();
}

class UpdateFlowTest : public XvfbTest {
  protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(app_dir);
        fs::create_directories(tmp_dir);
        fs::copy_file(TRELVO_SAMPLE_PROGRAM, program);
        fs::permissions(program, fs::perms::owner_all);
        original = read_file(program);
        new_build = "#!/bin/sh\necho ran > '" + marker.string() + "'\n";
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Serves the manifest offering the new build with `digest`, and the build itself.
    void serve(const std::string& digest) {
        // The manifest names the server's own address, known once it listens.
        server.server().Get("/download/manifest.json", [this, digest](const auto&, auto& res) {
            const nlohmann::json manifest = {
                {"platforms",
                 {{"linux",
                   {{"file", "trelvo-quick-query"},
                    {"mtime", kNewBuildMtime},
                    {"size", new_build.size()},
                    {"sha256", digest},
                    {"url", server.url("/download/trelvo-quick-query")}}}}}};
            res.set_content(manifest.dump(), "application/json");
        });
        server.server().Get("/download/trelvo-quick-query", [this](const auto&, auto& res) {
            res.set_content(new_build, "application/octet-stream");
        });
        server.start();
    }

    // The downloads in the program's temporary folder.
    std::vector<fs::path> downloads() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(tmp_dir)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("trelvo_update.") && name.ends_with(".tmp")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // The replace scripts in the program's temporary folder.
    size_t scripts() const {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(tmp_dir)) {
            if (entry.path().extension() == ".sh") ++count;
        }
        return count;
    }

    // `read_only_app`: the program runs in a mount namespace of its own where its folder is
    // a read-only bind mount (permission bits would not stop root).
    void start_program(bool read_only_app = false) {
        const std::vector<std::string> set = {
            "DISPLAY=" + xvfb.display(),
            "XDG_CACHE_HOME=" + (dir.path() / "cache").string(),
            "XDG_RUNTIME_DIR=" + tmp_dir.string(),
            "TRELVO_SAMPLE_QUOTE_ORIGIN=" + server.origin(),
            "TRELVO_SAMPLE_SECOND_ORIGIN=" + server.origin(),
            "TRELVO_SAMPLE_SECOND_DOMAIN=127.0.0.1:" + std::to_string(server.port()),
        };
        std::vector<std::string> args = {program.string()};
        if (read_only_app) {
            args = {"unshare",
                    geteuid() == 0 ? "-m" : "-rm",
                    "sh",
                    "-c",
                    "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\"",
                    "sh",
                    app_dir.string(),
                    program.string()};
        }
        pid = spawn(args, environment({"WAYLAND_DISPLAY"}, set), dir.path() / "program.out",
                    dir.path() / "program.err");
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (window.empty() && std::chrono::steady_clock::now() < deadline) {
            window = xvfb.find_window(kWindowTitle);
            if (window.empty()) std::this_thread::sleep_for(200ms);
        }
        ASSERT_FALSE(window.empty()) << read_file(dir.path() / "program.err");
    }

    // Moves the pointer over the central area (a frame), then reads the header's end until
    // `done` holds.
    std::optional<HeaderEnd> wait_for(const std::function<bool(const DecodedImage&)>& done,
                                      std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int wiggle = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            xvfb.xdotool(
                {"mousemove", "--window", window, std::to_string(600 + (wiggle ^= 1)), "500"});
            std::this_thread::sleep_for(300ms);
            auto shot = xvfb.screenshot(dir.path() / "shot.png", window);
            if (shot) last_read = read_header_end(*shot);
            if (shot && done(*shot)) return read_header_end(*shot);
            std::this_thread::sleep_for(200ms);
        }
        return std::nullopt;
    }

    std::optional<HeaderEnd> wait_for(AreaShows shows, std::chrono::seconds limit) {
        return wait_for(
            [shows](const DecodedImage& shot) { return read_header_end(shot).shows == shows; },
            limit);
    }

    // Clicks the header's rightmost button, until the area stops showing 立即更新.
    bool click_update(const HeaderEnd& at) {
        return xvfb.click(window, at.x, at.y, [&] {
            auto shot = wait_for([](const DecodedImage&) { return true; }, 1s);
            return shot && shot->shows != AreaShows::Update;
        });
    }

    // Whether the program has ended; it is left to be reaped with its exit code.
    bool program_ended() const {
        siginfo_t info{};
        return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }

    fs::path app_dir = dir.path() / "app";
    fs::path tmp_dir = dir.path() / "tmp";
    fs::path program = app_dir / "trelvo-quick-query";
    fs::path marker = dir.path() / "new-build-ran";
    std::string original;
    std::string new_build;
    pid_t pid = -1;
    std::string window;
    HeaderEnd last_read;  // the last screenshot's reading, for failure messages
    LocalServer server;   // last: stopped before what its handlers use goes away
};

TEST_F(UpdateFlowTest, DownloadRestartReplacesTheProgramAndStartsTheNewBuild) {
    serve(sha256_hex(new_build));
    start_program();
    const auto update = wait_for(AreaShows::Update, 60s);
    ASSERT_TRUE(update) << "no 立即更新; the area reads as " << static_cast<int>(last_read.shows)
                        << "; " << read_file(dir.path() / "program.err");
    ASSERT_TRUE(click_update(*update)) << "立即更新 stays after two clicks";
    const auto restart = wait_for(AreaShows::Restart, 45s);
    ASSERT_TRUE(restart) << "no 重启应用完成更新; the area reads as "
                         << static_cast<int>(last_read.shows)
                         << ", downloads there: " << downloads().size() << "; "
                         << read_file(dir.path() / "program.err");
    ASSERT_EQ(downloads().size(), 1u);
    EXPECT_EQ(read_file(downloads()[0]), new_build);

    EXPECT_TRUE(xvfb.click(window, restart->x, restart->y, [&] { return program_ended(); }));
    const auto code = wait_exit(pid, 30s);
    pid = -1;
    ASSERT_TRUE(code) << "the program did not end";
    EXPECT_EQ(*code, 0) << read_file(dir.path() / "program.err");

    // The script waits two seconds before it moves the file.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline && (!fs::exists(marker) || scripts() > 0)) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(read_file(program), new_build);
    EXPECT_EQ(read_file(marker), "ran\n") << "the new build did not run";
    EXPECT_EQ(scripts(), 0u) << "the script stayed";
    EXPECT_TRUE(downloads().empty());
}

TEST_F(UpdateFlowTest, ARestartIntoAReadOnlyFolderShowsTheFailureAndKeepsTheProgram) {
    if (std::system(geteuid() == 0 ? "unshare -m true" : "unshare -rm true") != 0) {
        GTEST_SKIP() << "no mount namespace here";
    }
    serve(sha256_hex(new_build));
    start_program(true);
    const auto update = wait_for(AreaShows::Update, 60s);
    ASSERT_TRUE(update) << "no 立即更新; the area reads as " << static_cast<int>(last_read.shows)
                        << "; " << read_file(dir.path() / "program.err");
    ASSERT_TRUE(click_update(*update)) << "立即更新 stays after two clicks";
    const auto restart = wait_for(AreaShows::Restart, 45s);
    ASSERT_TRUE(restart) << "no 重启应用完成更新";
    const auto before = xvfb.screenshot(dir.path() / "shot.png", window);
    ASSERT_TRUE(before) << before.error();
    ASSERT_FALSE(red_text_in_header_end(*before));

    // The click cannot stage the build: the failure shows in red beside the button, which
    // stays for another try, and the program runs on.
    EXPECT_TRUE(xvfb.click(window, restart->x, restart->y, [&] {
        auto shot = xvfb.screenshot(dir.path() / "shot.png", window);
        return shot && red_text_in_header_end(*shot);
    }));
    const auto after = wait_for(
        [](const DecodedImage& shot) {
            return red_text_in_header_end(shot) &&
                   read_header_end(shot).shows == AreaShows::Restart;
        },
        10s);
    EXPECT_TRUE(after) << "the area reads as " << static_cast<int>(last_read.shows);
    EXPECT_FALSE(program_ended());
    EXPECT_EQ(read_file(program), original);
    EXPECT_FALSE(fs::exists(app_dir / "trelvo-quick-query.new"));
    EXPECT_EQ(scripts(), 0u);
    EXPECT_EQ(downloads().size(), 1u) << "the download stays for another try";

    ASSERT_TRUE(send_delete_window(xvfb.display(), std::stoul(window)));
    const auto code = wait_exit(pid, 30s);
    pid = -1;
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST_F(UpdateFlowTest, ADigestMismatchShowsTheFailureAndLeavesTheProgramAlone) {
    serve(std::string(64, '0'));
    start_program();
    const auto update = wait_for(AreaShows::Update, 60s);
    ASSERT_TRUE(update) << "no 立即更新; the area reads as " << static_cast<int>(last_read.shows)
                        << "; " << read_file(dir.path() / "program.err");
    ASSERT_TRUE(click_update(*update)) << "立即更新 stays after two clicks";
    const auto failed = wait_for(red_text_in_header_end, 45s);
    ASSERT_TRUE(failed) << "no 更新失败 in the header";

    // The restart is never offered, however long the program runs.
    for (int i = 0; i < 3; ++i) {
        auto shot = xvfb.screenshot(dir.path() / "shot.png", window);
        ASSERT_TRUE(shot) << shot.error();
        EXPECT_NE(read_header_end(*shot).shows, AreaShows::Restart);
        EXPECT_TRUE(red_text_in_header_end(*shot));
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(read_file(program), original);
    EXPECT_TRUE(downloads().empty()) << "a refused download stays";
    EXPECT_FALSE(fs::exists(marker));

    ASSERT_TRUE(send_delete_window(xvfb.display(), std::stoul(window)));
    const auto code = wait_exit(pid, 30s);
    pid = -1;
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace trelvo::test
