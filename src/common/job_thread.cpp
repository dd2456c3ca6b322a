/*
 * Turns caught exceptions into text and starts detached job threads. A failed thread start exits
 * with code 101, and a job's escaping exception is swallowed inside its thread.
 */
#include "common/job_thread.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

namespace trelvo {

std::string exception_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void start_job(std::function<void()> job) {
    try {
        // The catch inside keeps a throw from crossing noexcept, which would call std::terminate.
        std::thread([job = std::move(job)]() noexcept {
            try {
                job();
            } catch (...) {
                // A job that throws has nothing left to report to.
            }
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        std::fflush(stderr);
        // _Exit ends at once, running no atexit handlers or static destructors.
        std::_Exit(101);
    }
}

}  // namespace trelvo
