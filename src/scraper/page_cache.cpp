#include "scraper/page_cache.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "common/json_depth.h"
#include "common/text.h"
#include "platform/charset.h"
#include "platform/os.h"

namespace trelvo {

namespace {

constexpr uint64_t kFreshnessMs = 3'600'000;
// A quote page is well under a megabyte; a body past this is no page of ours, and holding
// it (and writing it to the cache) would cost the program its memory.
constexpr uint64_t kPageBodyLimit = 32u << 20;
constexpr std::string_view kVerifyExplanation =
    "当前 IP 需要安全验证后才能抓取报价。请在浏览器完成验证，再点「重试」。";

// The largest cache file written or read: a page's decoded text can take up to three bytes
// per body byte, and JSON adds a little around it. A longer file is no file of ours (a link
// to /dev/zero, a file grown by hand) and is a miss rather than memory spent.
constexpr uint64_t kCacheFileLimit = 3 * kPageBodyLimit + (64u << 10);

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        auto b = static_cast<unsigned char>(ch);
        switch (b) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                if (b < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[b >> 4]);
                    out.push_back(kHex[b & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Compact, keys in ascending byte order, no byte order mark, no final line break.
std::string cache_file_content(uint64_t cached_at, std::string_view html, std::string_view url) {
    std::string out = "{\"cachedAt\":" + std::to_string(cached_at) + ",\"html\":";
    append_json_string(out, html);
    out += ",\"url\":";
    append_json_string(out, url);
    out += "}";
    return out;
}

// The cached text of a fresh, non-verification cache file; every failure is a miss.
std::optional<std::string> cache_lookup(const std::filesystem::path& path, std::string_view url,
                                        const Clock& now) {
    try {
        // A regular file only: a link, FIFO or device under the name is a miss.
        std::optional<std::string> content = os::read_regular_file(path, kCacheFileLimit);
        if (!content) return std::nullopt;
        std::optional<CacheFile> file = parse_cache_file(*content);
        if (!file) return std::nullopt;
        uint64_t current = now();
        uint64_t age = file->cached_at > current ? 0 : current - file->cached_at;
        if (age > kFreshnessMs) return std::nullopt;
        if (!file->html) return std::nullopt;
        if (is_verification_page(url, *file->html)) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            return std::nullopt;
        }
        return std::move(file->html);
    } catch (...) {
        return std::nullopt;
    }
}

bool is_cache_file_name(std::string_view name) {
    constexpr std::string_view kExtension = ".json";
    return name.size() == 16 + kExtension.size() && name.ends_with(kExtension) &&
           name.substr(0, 16).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Once per folder and run: leftovers come from earlier runs, and listing the folder at
// every write would cost in proportion to the cache's size.
void remove_leftovers_once(const std::filesystem::path& cache_dir) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(cache_dir).second) return;
    }
    remove_cache_leftovers(cache_dir);
}

void cache_store(const std::filesystem::path& path, std::string_view url, std::string_view text,
                 const Clock& now) {
    remove_leftovers_once(path.parent_path());
    try {
        std::string content = cache_file_content(now(), text, url);
        // Never a file the lookup would refuse; never written through a link or in place,
        // so a crash mid-write leaves the old file or none.
        if (content.size() <= kCacheFileLimit) (void)os::replace_file(path, content);
    } catch (...) {
        // A cache that cannot be written only costs a later fetch.
    }
}

}  // namespace

void remove_cache_leftovers(const std::filesystem::path& cache_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(cache_dir, ec);
    if (ec) return;
    const auto oldest_kept = fs::file_time_type::clock::now() - kCacheLeftoverAge;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        try {
            const fs::path& path = it->path();
            const auto target = os::replace_file_target(path.filename().string());
            if (!target || !is_cache_file_name(*target)) continue;
            // Not through a link, and never a folder or a special file.
            if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) continue;
            const auto written = fs::last_write_time(path, ec);
            if (ec || written > oldest_kept) continue;
            fs::remove(path, ec);
        } catch (...) {
            // A name that cannot be read as a path is no leftover of ours.
        }
    }
}

std::optional<CacheFile> parse_cache_file(std::string_view content) {
    if (!is_valid_utf8(content)) return std::nullopt;
    // The JSON reader would skip a byte order mark; the file format has none.
    if (content.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    if (!json_depth_within(content)) return std::nullopt;
    // Strict: one value followed by nothing but whitespace. On duplicate keys the later
    // member overwrites the earlier one.
    nlohmann::json doc = nlohmann::json::parse(content.begin(), content.end(), nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    CacheFile file;
    if (!doc.is_object()) return file;
    if (auto it = doc.find("cachedAt"); it != doc.end() && it->is_number_unsigned()) {
        file.cached_at = it->get<uint64_t>();
    }
    if (auto it = doc.find("html"); it != doc.end() && it->is_string()) {
        file.html = it->get<std::string>();
    }
    return file;
}

uint64_t system_now_ms() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

std::filesystem::path cache_file_path(const std::filesystem::path& cache_dir,
                                      std::string_view url) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : url) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.json", static_cast<unsigned long long>(hash));
    return cache_dir / name;
}

bool is_verification_page(std::string_view url, std::string_view text) {
    if (ascii_lower(url).find("/yanzheng") != std::string::npos) return true;
    static constexpr std::string_view kMarkers[] = {
        "安全验证",
        "captcha-question",
        "name=\"answer\"",
        "请在10分钟内完成验证",
        "请在24小时内完成验证",
        "IP会被封锁",
        "IP 会被封锁",
    };
    for (std::string_view marker : kMarkers) {
        if (text.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

std::string verification_url(const SiteConfig& site, std::string_view requested_url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = site.quote_origin + "/yanzheng/index.php?callback=";
    for (char ch : requested_url) {
        auto b = static_cast<unsigned char>(ch);
        bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                    b == '-' || b == '.' || b == '_' || b == '~';
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

std::expected<FetchedPage, PageError> fetch_page_cached(const HttpClient& client,
                                                        const std::filesystem::path& cache_dir,
                                                        const std::string& url,
                                                        const SiteConfig& site, const Clock& now) {
    auto failed = [](std::string text) {
        return std::unexpected(PageError{PageError::Kind::Failed, std::move(text), {}});
    };
    try {
        // An empty folder: no safe place for a cache was found, so every page is fetched.
        const bool cached = !cache_dir.empty();
        std::filesystem::path path = cache_file_path(cache_dir, url);
        if (cached) {
            if (std::optional<std::string> hit = cache_lookup(path, url, now)) {
                return FetchedPage{std::move(*hit), true};
            }
        }

        // The body read gets the whole time limit again once the headers are in.
        auto response = client.get(
            HttpRequest{.url = url, .body_limit_restarts = true, .max_body_bytes = kPageBodyLimit});
        if (!response) return failed(std::move(response.error().text));
        if (!response->ok()) return failed(http_status_error(response->status));

        std::string text = decode_body(response->content_type, response->body);
        // The final URL shows a redirect to the verification page; the error names the
        // requested one, which the verification page sends the browser back to.
        if (is_verification_page(response->final_url, text)) {
            return std::unexpected(PageError{PageError::Kind::Verification,
                                             std::string(kVerifyExplanation),
                                             verification_url(site, url)});
        }
        if (cached) cache_store(path, url, text, now);
        return FetchedPage{std::move(text), false};
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed("unexpected error");
    }
}

}  // namespace trelvo
