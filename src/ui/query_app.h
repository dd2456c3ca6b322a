#pragma once
// The one application state, owned by the UI thread. Background jobs never see it: they
// get copies and shared handles when they start and report through the worker channel.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/records.h"
#include "common/site_config.h"
#include "common/worker_msg.h"
#include "platform/http_client.h"
#include "scraper/scrape_jobs.h"
#include "ui/kit/kit.h"
#include "ui/services.h"
#include "ui/view_caches.h"

namespace trelvo {

class CentralCache;

// What the central area shows.
enum class ViewMode { Table, Text, Navigation };

// What the verification window's retry fetches again.
struct RetryTarget {
    struct CategoryIndex {
        size_t index = 0;
        bool operator==(const CategoryIndex&) const = default;
    };
    struct OtherQuote {
        std::string name;
        std::string url;  // the kind is derived from it at retry time
        bool operator==(const OtherQuote&) const = default;
    };
    std::variant<CategoryIndex, OtherQuote> value;
    bool operator==(const RetryTarget&) const = default;
};

// Downloads of images under way and failed. A panel that asks for a missing image on every
// frame asks again for a failed one only after a pause, so that a download that keeps
// failing does not become a stream of requests.
struct ImageRequests {
    std::set<std::string> in_flight;  // started, result not arrived: one download per URL
    std::set<std::string> asked;      // in flight because the user asked: a failure is shown
    std::map<std::string, std::chrono::steady_clock::time_point> failed_at;  // last failure
};

// Key of the compiled-in mini-program QR image in `images`.
inline constexpr const char* kMiniprogramQrKey = "embedded:miniprogram_qr";

struct QueryApp {
    QueryApp(Sender<WorkerMsg> sender_end, Receiver<WorkerMsg> receiver_end)
        : receiver(std::move(receiver_end)), sender(std::move(sender_end)) {}

    // Selection and sources.
    std::optional<size_t> selected_category;
    std::optional<size_t> selected_other_quote;
    std::vector<Category> categories;  // the ten configured categories, never changed
    // Page on show and status.
    std::string status;                     // the one status line of the bottom bar
    std::optional<QuotePage> current_page;  // with its line_colors filled
    // Grows by one whenever current_page is replaced, so per-page caches can tell pages
    // apart even when two arrivals are equal.
    uint64_t page_serial = 0;
    std::vector<Category> other_quotes;
    bool busy = false;  // a page job or the update download runs: the spinner shows
    ViewMode view_mode = ViewMode::Navigation;
    // Shared handles.
    std::shared_ptr<const HttpClient> http_client;
    CacheDir cache_dir;
    // Images: decoded ones by URL (or kMiniprogramQrKey), their textures by the same keys.
    std::map<std::string, DecodedImage> images;
    std::map<std::string, kit::Texture> textures;
    // Update.
    std::optional<PlatformEntry> update_entry;
    std::optional<std::string> update_error;
    bool update_available = false;  // "立即更新" is offered
    bool update_ready = false;      // the new build is downloaded and verified
    // The worker channel; `receiver` is held apart only while the pump drains it.
    std::optional<Receiver<WorkerMsg>> receiver;
    Sender<WorkerMsg> sender;
    // Image viewer.
    std::optional<std::string> viewer_url;
    bool viewer_open = false;
    bool viewer_maximized = false;
    float viewer_zoom = 1.f;
    std::pair<float, float> viewer_pan{0.f, 0.f};
    // Verification window.
    std::optional<std::string> verify_url;
    std::optional<RetryTarget> retry_target;
    // Header hover flags, written every frame.
    bool wechat_qr_hovered = false;
    bool miniprogram_qr_hovered = false;
    // Search.
    std::string search_text;
    std::string applied_query;  // the trimmed query that hit_index belongs to
    size_t hit_index = 0;
    int32_t hit_step = 0;  // pending step: +1 next, -1 previous, 0 none
    bool scroll_to_hit = false;
    bool focus_search = false;
    bool filter_hits_only = false;

    // Beside the state proper: the build's site settings, which every job is started with,
    // the services through which the UI reaches the outside, and the image downloads under
    // way or failed.
    SiteConfig site;
    std::shared_ptr<Services> services;
    ImageRequests image_requests;
    // What the central area derives from the page on show, keyed by what it derives from
    // (central_data.h); made on first use.
    std::shared_ptr<CentralCache> central_cache;
    ViewCaches view_caches;  // measured heights of the table rows and text lines
};

}  // namespace trelvo
