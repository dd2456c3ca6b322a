#pragma once
// The scraping jobs. Each runs on its own thread, sends exactly one WorkerMsg and ends;
// a failed send (the UI is gone) is ignored, and no exception escapes.

#include <cstddef>
#include <string>

#include "common/job_handles.h"
#include "common/records.h"

namespace trelvo {

void category_page_job(JobHandles handles, Category category);

void other_quote_page_job(JobHandles handles, Category category);

void other_quotes_list_job(JobHandles handles);

// Image jobs wait for one of this many download slots before they connect and hold it
// until their picture is decoded; the others wait on their threads (still one job per
// picture).
inline constexpr std::ptrdiff_t kImageDownloadSlots = 8;

// Uses the sender and the client only.
void image_download_job(JobHandles handles, std::string url);

}  // namespace trelvo
