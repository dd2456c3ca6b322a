#pragma once
// The scraping jobs. Each runs on its own thread, sends exactly one WorkerMsg and ends;
// a failed send (the UI is gone) is ignored, and no exception escapes.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "common/channel.h"
#include "common/records.h"
#include "common/site_config.h"
#include "common/worker_msg.h"
#include "platform/http_client.h"

namespace trelvo {

using CacheDir = std::shared_ptr<const std::filesystem::path>;

void category_page_job(Sender<WorkerMsg> sender, Category category,
                       std::shared_ptr<const HttpClient> client, CacheDir cache_dir,
                       SiteConfig site);

void other_quote_page_job(Sender<WorkerMsg> sender, Category category,
                          std::shared_ptr<const HttpClient> client, CacheDir cache_dir,
                          SiteConfig site);

void other_quotes_list_job(Sender<WorkerMsg> sender, std::shared_ptr<const HttpClient> client,
                           CacheDir cache_dir, SiteConfig site);

// Image jobs wait for one of this many download slots before they connect and hold it
// until their picture is decoded; the others wait on their threads (still one job per
// picture).
inline constexpr std::ptrdiff_t kImageDownloadSlots = 8;

void image_download_job(Sender<WorkerMsg> sender, std::string url,
                        std::shared_ptr<const HttpClient> client);

}  // namespace trelvo
