#pragma once
// The one way the UI starts a background job. UI thread only; the job itself runs on a
// thread of its own with copies of what it needs and reports through the worker channel.

#include <functional>
#include <memory>
#include <string>

#include "common/channel.h"
#include "common/site_config.h"
#include "common/worker_msg.h"
#include "platform/http_client.h"
#include "scraper/scrape_jobs.h"
#include "ui/services.h"

namespace trelvo {

struct QueryApp;

// What a job body gets: a sending end of its own and the shared handles, never QueryApp.
struct JobHandles {
    Sender<WorkerMsg> sender;
    std::shared_ptr<const HttpClient> client;
    CacheDir cache_dir;
    SiteConfig site;
};

// Hands `body` to services->start_job with copies of the app's handles. `kind` and `input`
// (a URL, a category name, or "") are what a recorder sees.
void start_app_job(QueryApp& app, JobKind kind, std::string input,
                   std::function<void(JobHandles)> body);

}  // namespace trelvo
