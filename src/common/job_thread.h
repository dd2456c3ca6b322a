#pragma once
// Starts background jobs and runs their bodies. Every job runs on its own detached thread, is
// never waited for, and sends exactly one message.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/channel.h"
#include "common/worker_msg.h"

namespace trelvo {

// Runs `job` on a new detached thread with the default stack. A thread that cannot be
// started is a broken invariant: the program prints a message and exits with code 101.
// Exceptions that escape `job` are caught and dropped; jobs report through `run_job`.
void start_job(std::function<void()> job);

// The text of a caught exception: its what(), or "unknown error".
std::string exception_text(const std::exception_ptr& error);

// The one way a job reports: `body()` makes the job's message; if it throws, `on_error` makes
// the message from the exception's text instead. Exactly one send follows; a send the UI
// is no longer there for is dropped quietly. Nothing escapes.
template <class Body, class OnError>
void run_job(const Sender<WorkerMsg>& sender, Body&& body, OnError&& on_error) noexcept {
    std::optional<WorkerMsg> message;
    try {
        message.emplace(std::forward<Body>(body)());
    } catch (...) {
        try {
            message.emplace(
                std::forward<OnError>(on_error)(exception_text(std::current_exception())));
        } catch (...) {
            // Not even the error message could be made (out of memory): nothing to send.
        }
    }
    if (!message) return;
    try {
        (void)sender.send(std::move(*message));
    } catch (...) {
    }
}

// A job's shared handle, checked: a missing one is the job's error, never a null dereference.
template <class T>
const T& checked_handle(const std::shared_ptr<const T>& handle, const char* what) {
    if (!handle) throw std::invalid_argument(std::string("no ") + what);
    return *handle;
}

}  // namespace trelvo
