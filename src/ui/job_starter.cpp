/*
 * Copies the app's sender, HTTP client, cache directory and site into JobHandles, so the job's
 * closure holds no reference to QueryApp.
 */
#include "ui/job_starter.h"

#include <utility>

#include "ui/query_app.h"

namespace trelvo {

void start_app_job(QueryApp& app, JobKind kind, std::string input,
                   std::function<void(JobHandles)> body) {
    JobHandles handles{app.sender, app.http_client, app.cache_dir, app.site};
    app.services->start_job(kind, std::move(input),
                            [body = std::move(body), handles = std::move(handles)]() mutable {
                                body(std::move(handles));
                            });
}

}  // namespace trelvo
