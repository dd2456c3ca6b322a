#pragma once
// Page fetch through the one-hour file cache, with charset decoding and the test for the
// quote site's IP verification page. Runs on job threads only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/records.h"
#include "common/site_config.h"
#include "platform/http_client.h"

namespace trelvo {

struct FetchedPage {
    std::string text;  // cache file's html on a hit, decoded body after a fetch
    bool from_cache = false;
};

// Milliseconds since the Unix epoch; 0 before 1970. Tests pass their own.
using Clock = std::function<uint64_t()>;
uint64_t system_now_ms();

// Serves the page from a fresh cache file or fetches it; an empty `cache_dir` means no cache.
// Errors: `failed` with the client's own text or "HTTP {code} {phrase}"; `verification` with
// the verification URL (`site` gives its quote origin) and an explanation.
std::expected<FetchedPage, PageError> fetch_page_cached(const HttpClient& client,
                                                        const std::filesystem::path& cache_dir,
                                                        const std::string& url,
                                                        const SiteConfig& site,
                                                        const Clock& now = system_now_ms);

// What a cache file's bytes hold, as the cache lookup reads them.
struct CacheFile {
    uint64_t cached_at = 0;           // 0 unless an integer in 0..2^64-1
    std::optional<std::string> html;  // only when a string
};

// Nothing when the bytes are no valid cache file (not UTF-8, a byte order mark, not one
// JSON value, nested too deep). Pure.
std::optional<CacheFile> parse_cache_file(std::string_view content);

// Removes the temporary files that cache writes leave when the program ends mid-write (a
// crash, a kill, a window closed while a job writes): only names the file replacement
// makes for a cache file's name, only regular files, only those last written at least
// kCacheLeftoverAge ago (a younger one may still be in the writing). Cache files, folders,
// links and every other name stay. The first cache write of each folder in a run calls it.
inline constexpr std::chrono::minutes kCacheLeftoverAge{10};
void remove_cache_leftovers(const std::filesystem::path& cache_dir);

// Folder joined with the FNV-1a 64-bit hash of the URL as 16 hex digits + ".json".
std::filesystem::path cache_file_path(const std::filesystem::path& cache_dir, std::string_view url);

bool is_verification_page(std::string_view url, std::string_view text);

// Quote origin + "/yanzheng/index.php?callback=" + the percent-encoded requested URL.
std::string verification_url(const SiteConfig& site, std::string_view requested_url);

}  // namespace trelvo
