#pragma once
// The one way the UI starts a background job. UI thread only; the job itself runs on a
// thread of its own with copies of what it needs and reports through the worker channel.

#include <functional>
#include <memory>
#include <string>

#include "common/job_handles.h"
#include "ui/services.h"

namespace trelvo {

struct QueryApp;

// Hands `body` to services->start_job with copies of the app's handles (never QueryApp
// itself). `kind` and `input` (a URL, a category name, or "") are what a recorder sees.
void start_app_job(QueryApp& app, JobKind kind, std::string input,
                   std::function<void(JobHandles)> body);

}  // namespace trelvo
