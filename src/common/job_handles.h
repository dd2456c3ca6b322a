#pragma once
// What every background job receives: a sending end of its own and copies of the shared
// handles, never the UI's state. The UI's job starter fills one from the app; tests build
// their own.

#include <filesystem>
#include <memory>

#include "common/channel.h"
#include "common/site_config.h"
#include "common/worker_msg.h"

namespace trelvo {

// Declared by the platform layer; a job that uses the client includes its header.
class HttpClient;

using CacheDir = std::shared_ptr<const std::filesystem::path>;

struct JobHandles {
    Sender<WorkerMsg> sender;
    std::shared_ptr<const HttpClient> client;
    CacheDir cache_dir;
    SiteConfig site;
};

}  // namespace trelvo
