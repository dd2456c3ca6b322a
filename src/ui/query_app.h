#pragma once
// The one application state, owned by the UI thread. Background jobs never see it: they
// get copies and shared handles when they start and report through the worker channel.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/job_handles.h"
#include "common/records.h"
#include "common/site_config.h"
#include "common/worker_msg.h"
#include "platform/http_client.h"
#include "ui/central_data.h"
#include "ui/kit/kit.h"
#include "ui/services.h"

namespace trelvo {

// What the central area shows.
enum class ViewMode { Table, Text, Navigation };

// What the verification window's retry fetches again.
struct RetryTarget {
    struct CategoryIndex {
        size_t index = 0;
        bool operator==(const CategoryIndex&) const = default;
    };
    struct OtherQuote {
        Category entry;  // as the list gave it, kind included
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

// Memory for decoded pictures and their textures together, all kept for the run: a
// picture that would pass the budget is refused (its download fails with a text of its
// own) and those already held stay. At most 1 GiB, and at most a quarter of the machine's
// physical memory.
inline constexpr uint64_t kPictureBudgetCeiling = uint64_t(1) << 30;
uint64_t default_picture_budget();

// Key of the compiled-in mini-program QR image in `images`.
inline constexpr const char* kMiniprogramQrKey = "embedded:miniprogram_qr";

// The search row's state and the hit cursor (search.cpp). A new page and "清除" empty the
// query; the filter and a pending focus request stay.
struct SearchState {
    std::string text;           // what the search box holds
    std::string applied_query;  // the trimmed query that hit_index belongs to
    size_t hit_index = 0;
    int32_t hit_step = 0;  // pending step: +1 next, -1 previous, 0 none
    bool scroll_to_hit = false;
    bool focus = false;  // the box takes the keyboard focus in the next frame
    bool filter_hits_only = false;

    void reset() {
        text.clear();
        applied_query.clear();
        hit_index = 0;
        hit_step = 0;
        scroll_to_hit = false;
    }
};

// The image viewer window (image_viewer.cpp), open while `url` is set.
struct ViewerState {
    std::optional<std::string> url;  // key in `images`
    bool maximized = false;  // kept across openings for the run
    float zoom = 1.f;
    std::pair<float, float> pan{0.f, 0.f};

    // Zoom and pan start afresh; maximised stays as it was.
    void reset() {
        zoom = 1.f;
        pan = {0.f, 0.f};
    }
    // Every opener shows the image at 100 %, centred.
    void show(std::string key) {
        url = std::move(key);
        reset();
    }
};

// The verification window (verify_window.cpp), shown while `url` is set, and what its
// retry fetches again.
struct VerifyState {
    std::optional<std::string> url;
    std::optional<RetryTarget> retry_target;

    void reset() {
        url.reset();
        retry_target.reset();
    }
};

// The update area (update_area.cpp) and what the update jobs reported.
struct UpdateState {
    std::optional<PlatformEntry> entry;
    std::optional<std::string> error;  // the last failure, shown until the next start
    bool available = false;            // "立即更新" is offered
    bool ready = false;                // the new build is downloaded and verified
    std::filesystem::path download;    // the verified download's file, once ready
};

struct QueryApp {
    QueryApp(Sender<WorkerMsg> sender_end, Receiver<WorkerMsg> receiver_end)
        : receiver(std::move(receiver_end)), sender(std::move(sender_end)) {}

    // Selection and sources.
    std::optional<size_t> selected_category;
    std::optional<size_t> selected_other_quote;
    std::vector<Category> categories;  // the ten configured categories, never changed
    std::vector<Category> other_quotes;
    // Page on show and status.
    std::string status;                     // the one status line of the bottom bar
    std::optional<QuotePage> current_page;  // with its line_colors filled
    // Grows by one whenever current_page is replaced, so per-page caches can tell pages
    // apart even when two arrivals are equal.
    uint64_t page_serial = 0;
    bool busy = false;  // a page job or the update download runs: the spinner shows
    ViewMode view_mode = ViewMode::Navigation;
    // The parts of the window that keep state of their own.
    SearchState search;
    ViewerState viewer;
    VerifyState verify;
    UpdateState update;
    // Header hover flags, written every frame.
    bool wechat_qr_hovered = false;
    bool miniprogram_qr_hovered = false;
    // Images: decoded ones by URL (or kMiniprogramQrKey), their textures by the same keys,
    // and the downloads under way or failed.
    std::map<std::string, DecodedImage> images;
    std::map<std::string, kit::Texture> textures;
    ImageRequests image_requests;
    uint64_t picture_budget = default_picture_budget();  // bytes, for `images` and `textures`

    // What every job is started with (job_starter.h): the shared client and cache folder,
    // a sending end of the worker channel and the build's site settings.
    std::shared_ptr<const HttpClient> http_client;
    CacheDir cache_dir;
    Receiver<WorkerMsg> receiver;
    Sender<WorkerMsg> sender;
    SiteConfig site;
    // The UI's ways to the outside.
    std::shared_ptr<Services> services;
    // What the central area derives from the page on show, keyed by what it derives from
    // (central_data.h); made on first use.
    std::shared_ptr<CentralCache> central_cache;
    ViewCaches view_caches;  // measured heights of the table rows and text lines
};

}  // namespace trelvo
