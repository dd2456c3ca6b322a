/*
 * Applies worker results to the app state once per frame, then draws the frame. pump_messages
 * drains the receiver: a page replaces the current one and queues its image URLs, an image is kept
 * only within the picture memory budget, and update checks and downloads set the update state.
 * update_frame then requests the queued images, draws the panels and windows, and compares a
 * snapshot of the shown state taken before and after drawing, asking for one more frame when they
 * differ. Image requests allow one download per URL at a time and pause repeated asks after a
 * failure.
 */
#include "ui/frame_update.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "common/text.h"
#include "platform/memory.h"
#include "scraper/scrape_jobs.h"
#include "ui/failure_texts.h"
#include "ui/job_starter.h"
#include "ui/kit/kit.h"
#include "ui/panels.h"

namespace trelvo {

namespace {

// Merges several lambdas into one visitor for std::visit, each lambda handling one alternative.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// from_cache and has_images are read before the page is moved. The images are only queued here and
// requested after the whole pump, and raising page_serial makes the view height caches, keyed on
// it, measure again.
void apply_page(QueryApp& app, QuotePage page, std::vector<std::string>& pending_images) {
    page.line_colors = line_colors_for(page.text);
    const bool from_cache = page.from_cache;
    const bool has_images = !page.images.empty();
    pending_images.insert(pending_images.end(), page.images.begin(), page.images.end());
    app.current_page = std::move(page);
    ++app.page_serial;
    kit::page_replaced();
    app.busy = false;
    app.verify.reset();
    app.search.reset();
    app.status = from_cache ? "已读取缓存" : "抓取完成";
    app.view_mode = has_images ? ViewMode::Text : ViewMode::Table;
}

void apply_page_error(QueryApp& app, const PageError& error) {
    app.busy = false;
    // A verification error without a URL falls through to the ordinary fetch failure.
    if (error.kind == PageError::Kind::Verification && !error.verify_url.empty()) {
        app.verify.url = error.verify_url;
        app.status = "当前 IP 需要安全验证";
        return;
    }
    app.status = failure_text(UiFailure::PageFetch, error.text);
}

// What a decoded picture holds while the program runs: its pixels, and a texture of the
// same size once it is drawn.
uint64_t picture_cost(const DecodedImage& image) {
    // Counts two copies of the pixel buffer: an rgba buffer of 40,000 entries costs 80,000.
    return 2 * static_cast<uint64_t>(image.rgba.size());
}

// The refusal of a picture the budget has no room for; nothing held is given up for it.
std::optional<std::string> over_picture_budget(const QueryApp& app, const std::string& url,
                                               const DecodedImage& image) {
    uint64_t held = 0;
    // The entry under the same URL is left out because insert_or_assign replaces it.
    for (const auto& [key, kept] : app.images) {
        if (key != url) held += picture_cost(kept);
    }
    const uint64_t needed = picture_cost(image);
    // The room is tested by subtraction after checking held <= budget, so no unsigned sum can
    // wrap. E.g. with a budget of 512 MiB, 500 MiB held and 20 MiB needed, 20 > 12, so the picture
    // is refused and the message reports 512, 20 and 12.
    if (held <= app.picture_budget && needed <= app.picture_budget - held) return std::nullopt;
    constexpr uint64_t kMiB = 1 << 20;
    // The needed size rounds up and the size left rounds down, reading 0 when the budget is
    // already used up.
    return "The pictures would pass their memory budget of " +
           std::to_string(app.picture_budget / kMiB) + " MiB: this one needs " +
           std::to_string((needed + kMiB - 1) / kMiB) + " MiB, " +
           std::to_string(held >= app.picture_budget ? 0 : (app.picture_budget - held) / kMiB) +
           " MiB are left";
}

// A failure shows in the status line when the user asked for the image, or when the URL
// had not failed before; the repeated asking of the header and the viewer, which may fail
// again every pause, leaves the status line to other news.
void apply_image(QueryApp& app, WorkerMsg::Image& image) {
    ImageRequests& requests = app.image_requests;
    // Leaving in_flight first lets a later request start again; `asked` is cleared whatever the
    // outcome.
    requests.in_flight.erase(image.url);
    const bool asked = requests.asked.erase(image.url) > 0;
    if (image.result) {
        // A refused picture is turned into a failure, so it takes the failure path and stamps
        // failed_at like a failed download.
        if (auto refusal = over_picture_budget(app, image.url, *image.result)) {
            image.result = std::unexpected(std::move(*refusal));
        }
    }
    if (image.result) {
        requests.failed_at.erase(image.url);
        app.images.insert_or_assign(image.url, std::move(*image.result));
        return;
    }
    const bool failed_before = requests.failed_at.contains(image.url);
    // request_image compares this time with kImageRetryPause to hold back repeated asks.
    requests.failed_at.insert_or_assign(image.url, app.services->now());
    if (asked || !failed_before)
        app.status = failure_text(UiFailure::ImageLoad, image.result.error());
}

}  // namespace

// A quarter of physical memory, capped at the ceiling; a reported size of 0 gives the ceiling.
// E.g. 8 GiB gives min(ceiling, 2 GiB).
uint64_t default_picture_budget() {
    const uint64_t quarter = memory::physical_memory_bytes() / 4;
    return quarter == 0 ? kPictureBudgetCeiling : std::min(kPictureBudgetCeiling, quarter);
}

int32_t color_index_for_clock(uint64_t n) {
    // XOR folds the high 32 bits into the low ones, so both halves affect the result, which is
    // always 0 to 2.
    return static_cast<int32_t>((n ^ (n >> 32)) % 3);
}

int32_t random_color_index() {
    using namespace std::chrono;
    // Before 1970 the count is negative; its two's-complement bits still give 0..2.
    return color_index_for_clock(static_cast<uint64_t>(
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count()));
}

// One entry per split line: blank lines get -1. Each other line draws again until its colour
// differs from the previous non-blank line's, and blank lines leave `last` as it was, so lines
// separated only by blanks also differ.
std::vector<int32_t> line_colors_for(std::string_view text) {
    std::vector<int32_t> colors;
    int32_t last = -1;
    for (std::string_view line : split_lines(text)) {
        if (trim(line).empty()) {
            colors.push_back(-1);
            continue;
        }
        int32_t color = random_color_index();
        while (color == last) color = random_color_index();
        colors.push_back(color);
        last = color;
    }
    return colors;
}

void apply_worker_msg(QueryApp& app, WorkerMsg msg, std::vector<std::string>& pending_images) {
    std::visit(Overloaded{
                   [&](WorkerMsg::Page& page) {
                       if (page.result) {
                           apply_page(app, std::move(*page.result), pending_images);
                       } else {
                           apply_page_error(app, page.result.error());
                       }
                   },
                   [&](WorkerMsg::OtherQuotes& list) { app.other_quotes = std::move(list.list); },
                   [&](WorkerMsg::Image& image) { apply_image(app, image); },
                   [&](WorkerMsg::UpdateCheck& check) {
                       std::visit(Overloaded{
                                      [&](WorkerMsg::NoUpdate&) {
                                          app.update.entry.reset();
                                          app.update.available = false;
                                          app.status = "已是最新版本";
                                      },
                                      [&](PlatformEntry& entry) {
                                          app.update.entry = std::move(entry);
                                          app.update.available = true;
                                          app.status = "发现新版本，可点击更新";
                                      },
                                      [&](std::string& error) {
                                          app.update.available = false;
                                          app.status = failure_text(UiFailure::UpdateCheck, error);
                                          app.update.error = std::move(error);
                                      },
                                  },
                                  check.result);
                   },
                   [&](WorkerMsg::UpdateDownload& download) {
                       // busy is cleared after both outcomes of the download; a failure leaves
                       // `available` true so the update can be tried again.
                       app.busy = false;
                       if (!download.error) {
                           app.update.available = false;
                           app.update.ready = true;
                           app.update.download = std::move(download.file);
                           app.status = "新版已下载，点击重启应用完成更新";
                       } else {
                           app.update.available = true;
                           app.status = failure_text(UiFailure::UpdateDownload, *download.error);
                           app.update.error = std::move(*download.error);
                       }
                   },
               },
               msg.payload);
}

std::vector<std::string> pump_messages(QueryApp& app) {
    std::vector<std::string> pending_images;
    // Every queued message is applied before any image is requested.
    while (auto msg = app.receiver.try_recv()) {
        apply_worker_msg(app, std::move(*msg), pending_images);
    }
    return pending_images;
}

void request_image(QueryApp& app, const std::string& url, ImageAsk ask) {
    // A URL whose picture is already held is never downloaded again.
    if (app.images.contains(url)) return;
    ImageRequests& requests = app.image_requests;
    // A repeated ask within the pause after a failure is dropped; any other ask always proceeds
    // and is recorded in `asked`, so its failure reaches the status line.
    if (ask == ImageAsk::Repeated) {
        const auto failed = requests.failed_at.find(url);
        if (failed != requests.failed_at.end() &&
            app.services->now() - failed->second < kImageRetryPause) {
            return;
        }
    } else {
        requests.asked.insert(url);
    }
    // One download per URL at a time; the URL leaves this set when its result arrives.
    if (!requests.in_flight.insert(url).second) return;
    // The lambda owns its copy of the URL and is mutable so it can move that copy into the job.
    start_app_job(app, JobKind::ImageDownload, url, [url](JobHandles h) mutable {
        image_download_job(std::move(h), std::move(url));
    });
}

namespace {

// Everything of the state that a panel or window shows, taken before the panels and
// again after them. A panel that changes any of it (a click in the central area, a window
// closing itself) has drawn the frame before the panels drawn earlier could show the
// change, or before the window went away: a further frame shows it, as frames come only
// from input otherwise. Keep in sync with QueryApp; caches, handles and the hover flags
// (set and read within one frame) are left out.
struct ShownState {
    // Aggregate-initialised in shown_state, so the field order here must match the order of the
    // values there; the defaulted == compares every field.
    std::string status;
    bool busy = false;
    std::optional<size_t> selected_category, selected_other_quote;
    size_t other_quotes = 0;
    bool has_page = false;
    uint64_t page_serial = 0;
    ViewMode view_mode = ViewMode::Navigation;
    std::string search_text, applied_query;
    size_t hit_index = 0;
    int32_t hit_step = 0;
    bool scroll_to_hit = false, focus_search = false, filter_hits_only = false;
    std::optional<std::string> viewer_url;
    bool viewer_maximized = false;
    float viewer_zoom = 1.f;
    std::pair<float, float> viewer_pan;
    std::optional<std::string> verify_url;
    std::optional<RetryTarget> retry_target;
    bool has_update_entry = false;
    std::optional<std::string> update_error;
    bool update_available = false, update_ready = false;
    size_t images = 0, textures = 0;

    bool operator==(const ShownState&) const = default;
};

ShownState shown_state(const QueryApp& app) {
    return ShownState{app.status,
                      app.busy,
                      app.selected_category,
                      app.selected_other_quote,
                      app.other_quotes.size(),
                      app.current_page.has_value(),
                      app.page_serial,
                      app.view_mode,
                      app.search.text,
                      app.search.applied_query,
                      app.search.hit_index,
                      app.search.hit_step,
                      app.search.scroll_to_hit,
                      app.search.focus,
                      app.search.filter_hits_only,
                      app.viewer.url,
                      app.viewer.maximized,
                      app.viewer.zoom,
                      app.viewer.pan,
                      app.verify.url,
                      app.verify.retry_target,
                      app.update.entry.has_value(),
                      app.update.error,
                      app.update.available,
                      app.update.ready,
                      app.images.size(),
                      app.textures.size()};
}

}  // namespace

void update_frame(QueryApp& app) {
    // Messages are applied first, so this frame's panels draw the newest state.
    const std::vector<std::string> pending_images = pump_messages(app);
    for (const auto& url : pending_images) request_image(app, url);
    // The snapshot is taken after the messages are applied, so their changes are drawn this frame
    // and do not by themselves ask for another.
    const ShownState shown = shown_state(app);
    kit::top_panel("top_panel", [&] { header_contact_panel(app); });
    kit::left_panel("left_panel", 280.f, [&] { left_panel_scroll(app); });
    kit::bottom_panel("bottom_panel", [&] { page_status_row(app); });
    kit::central_panel([&] { central_content(app); });
    if (app.verify.url) verification_window(app);
    if (app.viewer.url) image_viewer_window(app);
    qr_hover_previews(app);
    // A change made while drawing gets one more frame to show it.
    if (shown_state(app) != shown) kit::request_frame();
}

}  // namespace trelvo
