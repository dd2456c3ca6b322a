#pragma once
// Self-update: the manifest check and the verified download, each a background job that
// sends exactly one WorkerMsg.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/job_handles.h"
#include "common/records.h"
#include "common/worker_msg.h"

namespace trelvo {

// The manifest key of this build's platform: "win32" on Windows, "linux" elsewhere.
std::string_view update_platform_key();

// Uses the sender, the client and the site.
void update_check_job(JobHandles handles);

// Uses the sender and the client only.
void update_download_job(JobHandles handles, PlatformEntry entry);

// The download lands in this user's temporary folder under a name of its own,
// "trelvo_update.<process id>.<unique>.tmp" ("....tmp.exe" on Windows), which the done
// message carries. Downloads left there by programs that have ended are removed first.

// Time limit of the download: size / 51,200 clamped to 480..3,480 seconds, plus 120.
std::chrono::seconds update_download_time_limit(uint64_t size);

// The check's verdict on a manifest body (bytes as received) for `platform_key`, given the
// running program's modification time: no newer build, the offered entry, or the error text
// the check job sends.
WorkerMsg::UpdateCheck decode_manifest(std::string_view body, std::string_view platform_key,
                                       int64_t local_mtime);

// An entry is offered when it is strictly newer and carries a 64-byte digest.
bool update_offered(const PlatformEntry& entry, int64_t local_mtime);

}  // namespace trelvo
