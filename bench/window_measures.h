#pragma once
// What the day-of-use benchmark and its floor program measure of themselves while a
// driver thread works their window from outside with xdotool, as a user would: resident
// memory, CPU time, frames drawn per wheel notch. Linux and X only; run by hand under Xvfb.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace trelvo::bench {

// A field of /proc/self/status in MB ("VmRSS", "RssFile", ...).
inline double status_mb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0.0;
}

inline double rss_mb() {
    return status_mb("VmRSS");
}

inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// xdotool with `args`; the pointer and wheel go to the screen as a user's would.
inline void xdotool(const std::string& args) {
    const std::string command = "xdotool " + args + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "xdotool %s failed\n", args.c_str());
}

// Waits until no frame was drawn for `quiet_ms` (at most `limit_ms`).
inline bool wait_idle(const std::atomic<long>& frames, int quiet_ms = 300, int limit_ms = 20000) {
    long last = frames.load();
    int quiet = 0;
    for (int waited = 0; waited < limit_ms; waited += 20) {
        sleep_ms(20);
        const long now = frames.load();
        quiet = now == last ? quiet + 20 : 0;
        last = now;
        if (quiet >= quiet_ms) return true;
    }
    return false;
}

struct ScrollFigures {
    double frames_per_notch = 0.0;
    double cpu_per_notch_ms = 0.0;
};

// Wheel notches at (x, y) a user's pace apart, down then up; frames drawn per notch.
inline ScrollFigures measure_scroll(const std::atomic<long>& frames, int x, int y,
                                    int notches = 40) {
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    wait_idle(frames);
    const long before = frames.load();
    const double cpu_before = cpu_seconds();
    for (int i = 0; i < notches; ++i) {
        xdotool(std::string("click ") + (i < notches / 2 ? "5" : "4"));
        sleep_ms(120);
    }
    wait_idle(frames);
    ScrollFigures out;
    out.frames_per_notch = static_cast<double>(frames.load() - before) / notches;
    out.cpu_per_notch_ms = (cpu_seconds() - cpu_before) * 1000.0 / notches;
    return out;
}

// CPU seconds used while nothing happens for `seconds`.
inline double idle_cpu(const std::atomic<long>& frames, double seconds = 3.0) {
    wait_idle(frames);
    const double before = cpu_seconds();
    sleep_ms(static_cast<int>(seconds * 1000));
    return cpu_seconds() - before;
}

}  // namespace trelvo::bench
