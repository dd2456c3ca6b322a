#pragma once
// Starts background jobs. Every job runs on its own detached thread and is never waited for.

#include <functional>

namespace trelvo {

// Runs `job` on a new detached thread with the default stack. A thread that cannot be
// started is a broken invariant: the program prints a message and exits with code 101.
// Exceptions that escape `job` are caught and dropped; jobs turn their own failures into
// error texts before that.
void start_job(std::function<void()> job);

}  // namespace trelvo
