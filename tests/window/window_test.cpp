// The program in a real window: under Xvfb it opens, finds its sample site on a click, sleeps
// while idle and exits with 0 when the window is asked to close; without a display it exits with 1
// and "Error: ...".
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sample_site.h"
#include "scraper/page_cache.h"

extern char** environ;

namespace trelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTitle = "鹭汀商行快速查询系统";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// This process's environment with some variables removed and others set.
std::vector<std::string> environment(const std::vector<std::string>& drop,
                                     const std::vector<std::string>& set) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const auto& d : drop) dropped = dropped || d == name;
        for (const auto& s : set) dropped = dropped || s.substr(0, s.find('=')) == name;
        if (!dropped) out.push_back(entry);
    }
    out.insert(out.end(), set.begin(), set.end());
    return out;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts a program without a shell: stdin from /dev/null, stdout and stderr to files, and
// optionally a pipe's write end as descriptor 3.
pid_t spawn(std::vector<std::string> args, std::vector<std::string> env, const fs::path& out,
            const fs::path& err, int fd3 = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    auto argv = c_strings(args);
    auto envp = c_strings(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code, or nothing when the process did not end in time (it is then killed).
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return std::nullopt;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Asks a window to close the way a window manager does: a WM_DELETE_WINDOW client message.
// libX11 is loaded at run time, with the few types the call needs declared here.
bool send_delete_window(const std::string& display, unsigned long window) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    struct ClientMessage {
        int type;
        unsigned long serial;
        int send_event;
        void* display;
        unsigned long window;
        unsigned long message_type;
        int format;
        long data[5];
    };
    union Event {
        int type;
        ClientMessage client;
        long pad[24];
    };
    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using SendEvent = int (*)(void*, unsigned long, int, long, Event*);
    using Flush = int (*)(void*);
    using CloseDisplay = int (*)(void*);
    auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<SendEvent>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
    auto close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    bool sent = false;
    if (open && intern && send && flush && close) {
        if (void* dpy = open(display.c_str())) {
            Event event{};
            event.client.type = 33;  // ClientMessage
            event.client.display = dpy;
            event.client.window = window;
            event.client.message_type = intern(dpy, "WM_PROTOCOLS", 0);
            event.client.format = 32;
            event.client.data[0] = static_cast<long>(intern(dpy, "WM_DELETE_WINDOW", 0));
            event.client.data[1] = 0;  // CurrentTime
            sent = send(dpy, window, 0, 0, &event) != 0;
            flush(dpy);
            close(dpy);
        }
    }
    dlclose(x11);
    return sent;
}

// User plus system CPU time of a process so far, in clock ticks; -1 when unknown.
long cpu_ticks(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = -1, stime = -1;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

class Xvfb {
  public:
    // Starts Xvfb on a display number it picks itself.
    bool start(const fs::path& dir) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<std::string> args = {"Xvfb", "-displayfd",   "3",         "-screen",
                                         "0",    "1600x1000x24", "-nolisten", "tcp"};
        pid_ = spawn(args, environment({}, {}), dir / "xvfb.out", dir / "xvfb.err", fds[1]);
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return false;
        }
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!wait_exit(pid_, 5000ms)) kill(pid_, SIGKILL);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("trelvo_window_test_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Output of `xdotool ...` on the display.
    std::string xdotool(const std::string& display, std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        const pid_t pid = spawn(args, environment({}, {"DISPLAY=" + display}), dir_ / "xdotool.out",
                                dir_ / "xdotool.err");
        if (pid < 0 || !wait_exit(pid, 10000ms)) return {};
        return read_file(dir_ / "xdotool.out");
    }

    fs::path dir_;
};

TEST_F(WindowTest, WithoutADisplayTheProgramSaysErrorAndExitsWithOne) {
    const pid_t pid = spawn({TRELVO_SAMPLE_PROGRAM},
                            environment({"DISPLAY", "WAYLAND_DISPLAY"},
                                        {"XDG_CACHE_HOME=" + (dir_ / "cache").string()}),
                            dir_ / "out", dir_ / "err");
    ASSERT_GT(pid, 0);
    const auto code = wait_exit(pid, 60000ms);
    ASSERT_TRUE(code) << "the program did not end";
    EXPECT_EQ(*code, 1);
    const std::string err = read_file(dir_ / "err");
    ASSERT_EQ(err.rfind("Error: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    EXPECT_EQ(err.back(), '\n');
}

TEST_F(WindowTest, OpensFindsTheSampleSiteOnAClickAndClosesWithZero) {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.start(dir_)) << read_file(dir_ / "xvfb.err");
    // The sample program build points at these ports; without them the window still opens.
    auto site = sample::SampleSite::start(18080, 18081);

    const fs::path cache = dir_ / "cache";
    const pid_t pid = spawn({TRELVO_SAMPLE_PROGRAM},
                            environment({"WAYLAND_DISPLAY"}, {"DISPLAY=" + xvfb.display(),
                                                              "XDG_CACHE_HOME=" + cache.string()}),
                            dir_ / "out", dir_ / "err");
    ASSERT_GT(pid, 0);

    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (window.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        window = xdotool(xvfb.display(), {"search", "--name", kTitle});
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    }
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << "no window titled " << kTitle
                                 << "; stderr: " << read_file(dir_ / "err");

    if (site) {
        // The first category of the left panel: its page job fetches the page from the
        // sample site and writes it to the page cache.
        xdotool(xvfb.display(), {"mousemove", "--window", window, "40", "50"});
        std::this_thread::sleep_for(300ms);
        xdotool(xvfb.display(), {"click", "1"});
        const fs::path page_file = cache_file_path(cache / "trelvo-quick-query" / "cache",
                                                   "http://127.0.0.1:18081/sj-price");
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(page_file) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(fs::exists(page_file)) << "the click fetched no page";
    }

    // Nothing asks for frames now: the loop sleeps until the next input.
    std::this_thread::sleep_for(1500ms);
    const long before = cpu_ticks(pid);
    std::this_thread::sleep_for(2s);
    const long after = cpu_ticks(pid);
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, sysconf(_SC_CLK_TCK) / 10) << "the idle window keeps drawing";

    ASSERT_TRUE(send_delete_window(xvfb.display(), std::stoul(window)));
    const auto code = wait_exit(pid, 30000ms);
    ASSERT_TRUE(code) << "the program did not end after the close request";
    EXPECT_EQ(*code, 0) << read_file(dir_ / "err");
    EXPECT_EQ(read_file(dir_ / "err"), "") << "a closed window writes nothing";
}

}  // namespace
}  // namespace trelvo
