// [SECTION] Files
// [SECTION] Processes
// [SECTION] CPU time and idleness
// [SECTION] X11: close request, Xvfb, xdotool, screenshots
// [SECTION] The sample site and the program build that reads it
#include "support/window_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/image_codec.h"

// Declared here for the environment() walk below, which copies this process's variables from it.
extern char** environ;

namespace trelvo::test {

using namespace std::chrono_literals;

// [SECTION] Files

std::string read_file(const fs::path& path) {
    // A file that cannot be opened leaves the stream empty, so the result is "" rather than an
    // error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// [SECTION] Processes

std::vector<std::string> environment(const std::vector<std::string>& drop,
                                     const std::vector<std::string>& set) {
    // Names are compared up to the first '='. For example, with HOME=/h and DISPLAY=:0 inherited,
    // drop {"WAYLAND_DISPLAY"} and set {"DISPLAY=:5"}, the result is HOME=/h followed by
    // DISPLAY=:5. The inherited DISPLAY is skipped, and the set entries are appended at the end.
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // An entry without '=' makes find return npos, so the whole entry is taken as its name.
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const auto& d : drop) dropped = dropped || d == name;
        for (const auto& s : set) dropped = dropped || s.substr(0, s.find('=')) == name;
        if (!dropped) out.push_back(entry);
    }
    // Entries of `set` are added as given, even when nothing of that name was inherited.
    out.insert(out.end(), set.begin(), set.end());
    return out;
}

namespace {

// The pointers point into `strings`, so that vector must outlive the result and must not grow
// meanwhile. The trailing nullptr ends the list, as argv and envp require.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

// `args` and `env` are taken by value so the strings behind the char* arrays stay alive until
// posix_spawnp returns.
pid_t spawn(std::vector<std::string> args, std::vector<std::string> env, const fs::path& out,
            const fs::path& err, int fd3) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Each open runs in the child before the program starts. stdout and stderr are truncated, so
    // every spawn writing to the same files leaves only its own output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn_file_actions_adddup2 places the caller's descriptor at number 3 in the child,
    // which is where Xvfb's -displayfd 3 writes.
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    auto argv = c_strings(args);
    auto envp = c_strings(env);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]. A failure here leaves pid -1, even when posix_spawnp
    // wrote to it.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls with WNOHANG every 20 ms instead of blocking, so the deadline can be kept. While the child
// still runs, waitpid returns 0.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // A signal death is mapped the way a shell maps it: SIGTERM (15) gives 143.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return std::nullopt;  // not our child, or already reaped
        std::this_thread::sleep_for(20ms);
    }
    // After the deadline the child is killed and reaped with a blocking wait, so it never lingers
    // as a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return std::nullopt;
}

// `done` is asked before each deadline check, so it runs at least once even with a zero limit. It
// is asked once more after the last sleep has crossed the deadline.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// Empty PATH entries are skipped. A program counts as present only when the file is executable for
// this process.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

bool have_window_tools() {
    return on_path("Xvfb") && on_path("xdotool") && on_path("import");
}

// [SECTION] CPU time and idleness

namespace {

// Parses a /proc stat line. After ") " the first field is the state, field 3, so the loop counts
// from 3. utime and stime are fields 14 and 15. An empty or unreadable file has no ')' and gives
// -1.
long ticks_from_stat(const std::string& stat) {
    // The command name in parentheses may hold spaces; the fields count from after it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = -1, stime = -1;
    // The loop stops at field 15, so the rest of the line is never read.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

}  // namespace

long cpu_ticks(pid_t pid) {
    return ticks_from_stat(read_file("/proc/" + std::to_string(pid) + "/stat"));
}

long thread_cpu_ticks(pid_t pid, pid_t tid) {
    return ticks_from_stat(
        read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat"));
}

bool wait_until_idle(pid_t pid, std::chrono::milliseconds limit,
                     std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Samples the main thread, whose id equals the process id, rather than the whole process. This
    // way busy worker threads do not keep the UI thread from counting as asleep.
    long last = thread_cpu_ticks(pid, pid);
    // An unreadable first sample, for example from a process already gone, ends the loop at once
    // with false.
    while (last >= 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(interval);
        const long now = thread_cpu_ticks(pid, pid);
        if (now < 0) return false;
        // Two equal samples one interval apart mean no tick was spent in between. For example,
        // 120, 135, 135 returns true after the second sleep.
        if (now == last) return true;
        last = now;
    }
    return false;
}

Rgba pixel_at(const DecodedImage& image, uint32_t x, uint32_t y) {
    // Rows are packed as 4 bytes per pixel (RGBA). For width 100, pixel (3, 2) starts at
    // (2*100+3)*4 = 812. The cast makes y * width a size_t product.
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// [SECTION] X11: close request, Xvfb, xdotool, screenshots

// libX11 is loaded at run time, with the few types the call needs declared here, so the
// tests link no X library.
bool send_delete_window(const std::string& display, unsigned long window) {
    // RTLD_LOCAL keeps libX11's symbols out of the global namespace of the test binary.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    // Mirrors the field order of libX11's client-message event. XSendEvent reads the event through
    // this layout, so the fields must keep this order and these types.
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
    // The pad of 24 longs sizes the union like libX11's general event, which XSendEvent may copy
    // in full.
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
    // Any missing symbol skips sending and reports false. The library is still closed below.
    if (open && intern && send && flush && close) {
        if (void* dpy = open(display.c_str())) {
            Event event{};
            event.client.type = 33;  // ClientMessage
            event.client.display = dpy;
            event.client.window = window;
            event.client.message_type = intern(dpy, "WM_PROTOCOLS", 0);
            // Format 32 makes the receiver read data as longs, where the atom and the time are
            // stored.
            event.client.format = 32;
            event.client.data[0] = static_cast<long>(intern(dpy, "WM_DELETE_WINDOW", 0));
            event.client.data[1] = 0;  // CurrentTime
            // With propagate false and an empty event mask, X delivers the event to the client
            // that created the window. A true result only means the request was queued.
            sent = send(dpy, window, 0, 0, &event) != 0;
            // Pushes the queued request to the server before the connection is closed.
            flush(dpy);
            close(dpy);
        }
    }
    dlclose(x11);
    return sent;
}

// Xvfb picks a free display itself and writes its number and a newline to descriptor 3. That
// descriptor is the write end of this pipe.
bool Xvfb::start(const fs::path& dir, const std::string& screen) {
    dir_ = dir;
    int fds[2];
    if (pipe(fds) != 0) return false;
    // -noreset: X resources set on the root window (xrdb) must outlive the connection
    // that set them.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                     screen, "-nolisten",  "tcp", "-noreset"};
    // The parent closes its copy of the write end right after spawning. The read loop then sees
    // end-of-file if Xvfb exits without writing, instead of blocking forever.
    pid_ = spawn(args, environment({}, {}), dir / "xvfb.out", dir / "xvfb.err", fds[1]);
    ::close(fds[1]);
    // pid_ is left at -1 on failure, so the destructor does nothing.
    if (pid_ < 0) {
        ::close(fds[0]);
        return false;
    }
    // Reads one byte at a time up to the newline, so nothing after it is consumed. An answer of
    // "7" gives display ":7".
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // An Xvfb that started but wrote no number keeps its pid_, so the destructor still stops it.
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
}

Xvfb::~Xvfb() {
    // SIGTERM comes first. wait_exit falls back to SIGKILL after 5 s.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait_exit(pid_, 5000ms);  // kills it when it does not end
    }
}

// Every tool writes to the same tool.out and tool.err under dir_, so only the latest call's output
// is kept. Tool calls must therefore not overlap.
std::string Xvfb::run_tool(std::vector<std::string> args) const {
    const fs::path out = dir_ / "tool.out";
    const fs::path err = dir_ / "tool.err";
    // Only DISPLAY is added to this process's environment, pointing the tool at this server.
    const pid_t pid = spawn(std::move(args), environment({}, {"DISPLAY=" + display_}), out, err);
    if (pid < 0) return {};
    const auto code = wait_exit(pid, 20000ms);
    // A nonzero exit or a tool still running after 20 s gives "", with the output file left
    // unread.
    if (!code || *code != 0) return {};
    return read_file(out);
}

std::string Xvfb::xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    return run_tool(std::move(args));
}

std::string Xvfb::find_window(const std::string& title) const {
    // xdotool prints one decimal id per line. The first line is kept, and no match gives "".
    const std::string found = xdotool({"search", "--name", title});
    return found.substr(0, found.find('\n'));
}

std::optional<WindowGeometry> Xvfb::geometry(const std::string& window) const {
    // --shell prints NAME=value lines, also for names other than the four read here. Those lines
    // are skipped.
    const std::string text = xdotool({"getwindowgeometry", "--shell", window});
    WindowGeometry g;
    int seen = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        int* field = name == "X"        ? &g.x
                     : name == "Y"      ? &g.y
                     : name == "WIDTH"  ? &g.width
                     : name == "HEIGHT" ? &g.height
                                        : nullptr;
        if (field != nullptr) {
            *field = value;
            ++seen;
        }
    }
    // Fewer than four known names, as with the empty output of a failed call, gives nothing rather
    // than zeros.
    if (seen != 4) return std::nullopt;
    return g;
}

void Xvfb::click_at(const std::string& window, int x, int y, int button) const {
    // --window makes (x, y) relative to the window's top-left corner, not the screen.
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    // The program sees the move as its own frame before the press, as with a real pointer.
    std::this_thread::sleep_for(300ms);
    // The click goes to wherever the pointer now is.
    xdotool({"click", std::to_string(button)});
}

bool Xvfb::click(const std::string& window, int x, int y, const std::function<bool()>& took_effect,
                 std::chrono::milliseconds limit, int button) const {
    // The worst case waits about twice `limit`, plus the time of the two clicks.
    click_at(window, x, y, button);
    if (wait_until(took_effect, limit)) return true;
    // Printed and flushed at once, so the retry shows in the test log even if the test later hangs
    // or crashes.
    std::printf("the click at (%d, %d) showed no effect in %lld ms; clicking once more\n", x, y,
                static_cast<long long>(limit.count()));
    std::fflush(stdout);
    click_at(window, x, y, button);
    return wait_until(took_effect, limit);
}

void Xvfb::type(const std::string& text) const {
    // A 50 ms delay between keystrokes.
    xdotool({"type", "--delay", "50", text});
}

std::expected<DecodedImage, std::string> Xvfb::screenshot(const fs::path& png,
                                                          const std::string& window) const {
    // import's exit code is not checked here. Success is judged by the PNG file having content.
    run_tool({"import", "-window", window, "png:" + png.string()});
    const std::string bytes = read_file(png);
    if (bytes.empty())
        return std::unexpected("no screenshot taken: " + read_file(dir_ / "tool.err"));
    return decode_image(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// [SECTION] The sample site and the program build that reads it

std::expected<std::unique_ptr<SampleProgram>, std::string> SampleProgram::start(
    const Xvfb& xvfb, const fs::path& dir) {
    // The site runs inside this test process. Its origins are handed to the program through the
    // variables below.
    auto site = sample::SampleSite::start(0, 0);
    if (!site) return std::unexpected("the sample site did not start: " + site.error());
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<SampleProgram> run(new SampleProgram());
    run->xvfb_ = &xvfb;
    run->dir_ = dir;
    run->site_ = std::move(*site);
    // Only the sample build reads these; the real program reads no environment.
    const std::vector<std::string> set = {
        "DISPLAY=" + xvfb.display(),
        "XDG_CACHE_HOME=" + (dir / "cache").string(),
        "TRELVO_SAMPLE_QUOTE_ORIGIN=" + run->site_->quote_origin(),
        "TRELVO_SAMPLE_SECOND_ORIGIN=" + run->site_->second_origin(),
        "TRELVO_SAMPLE_SECOND_DOMAIN=" + run->site_->second_domain(),
    };
    // WAYLAND_DISPLAY is dropped from the inherited environment, so the DISPLAY set here is the
    // only display named. The cache goes under dir/cache, the root that page_cache_dir() builds
    // on.
    run->pid_ = spawn({TRELVO_SAMPLE_PROGRAM}, environment({"WAYLAND_DISPLAY"}, set),
                      dir / "program.out", dir / "program.err");
    // On this path the site is destroyed with `run`.
    if (run->pid_ < 0) return std::unexpected("the sample program did not start");
    return run;
}

SampleProgram::~SampleProgram() {
    // A program reaped by close() is never signalled again, because its pid may already belong to
    // another process.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

fs::path SampleProgram::page_cache_dir() const {
    // Built on the XDG_CACHE_HOME given to the program in start().
    return dir_ / "cache" / "trelvo-quick-query" / "cache";
}

std::string SampleProgram::stderr_text() const {
    return read_file(dir_ / "program.err");
}

std::string SampleProgram::stdout_text() const {
    return read_file(dir_ / "program.out");
}

bool SampleProgram::running() const {
    if (reaped_) return false;
    // waitid fills si_pid only when the child has ended. A zero return with si_pid 0 therefore
    // means it is still running. A failing waitid counts as not running.
    siginfo_t info{};
    // WNOWAIT leaves an ended program to be reaped later with its exit code.
    return waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

std::string SampleProgram::wait_for_window(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The id found is kept in window_, so later calls return it at once.
    while (window_.empty() && std::chrono::steady_clock::now() < deadline) {
        window_ = xvfb_->find_window(kWindowTitle);
        if (!window_.empty()) break;
        if (!running()) break;  // a program that ended will never show a window
        std::this_thread::sleep_for(200ms);
    }
    return window_;
}

std::optional<int> SampleProgram::close(std::chrono::milliseconds limit) {
    // A window must have been found first, and its decimal id is parsed back to a number. No
    // window, or a message that could not be sent, returns nothing without waiting.
    if (window_.empty() || !send_delete_window(xvfb_->display(), std::stoul(window_)))
        return std::nullopt;
    const auto code = wait_exit(pid_, limit);
    // wait_exit has reaped the process whether it exited or was killed at the deadline, so it is
    // marked reaped either way.
    reaped_ = true;
    return code;
}

std::string XvfbDisplay::start() {
    // The tools are checked before anything starts, so a missing tool gives a message instead of a
    // later, less clear failure.
    if (!have_window_tools()) return "Xvfb, xdotool and ImageMagick's import are needed";
    // xrdb is checked before Xvfb starts, but only when resources are wanted.
    if (!resources.empty() && !on_path("xrdb")) return "xrdb is needed for X resources";
    if (!xvfb.start(dir.path(), screen)) {
        return "Xvfb did not start: " + read_file(dir.path() / "xvfb.err");
    }
    if (!resources.empty()) {
        const fs::path file = dir.path() / "resources";
        // The temporary ofstream is flushed and closed at the end of this statement, before xrdb
        // reads the file.
        std::ofstream(file) << resources;
        // -nocpp keeps xrdb from running the C preprocessor over the text. -merge adds to the
        // resources already on the display.
        const pid_t pid = spawn({"xrdb", "-nocpp", "-merge", file.string()},
                                environment({}, {"DISPLAY=" + xvfb.display()}),
                                dir.path() / "xrdb.out", dir.path() / "xrdb.err");
        // A nullopt from a timed-out xrdb also compares unequal to 0, so a hang counts as a
        // failure too.
        if (pid < 0 || wait_exit(pid, 10s) != 0) {
            return "xrdb failed: " + read_file(dir.path() / "xrdb.err");
        }
    }
    // An empty string means success.
    return {};
}

std::string SampleWindow::start() {
    // The steps run in order because each needs the last: the display first, then the program on
    // it, its window, and finally an idle UI thread. Clicks made before start-up ends could be
    // lost.
    if (std::string failed = XvfbDisplay::start(); !failed.empty()) return failed;
    auto started = SampleProgram::start(xvfb, dir.path());
    if (!started) return started.error();
    program_ = std::move(*started);
    window = program_->wait_for_window(60s);
    // The program's stderr is added, because a program that ended early usually says why there.
    if (window.empty())
        return std::string("no window titled ") + kWindowTitle + "; " + program_->stderr_text();
    if (!program_->wait_until_idle(60s)) return "the program never finished starting";
    return {};
}

}  // namespace trelvo::test
