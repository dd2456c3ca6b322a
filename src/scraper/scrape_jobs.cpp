#include "scraper/scrape_jobs.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <semaphore>
#include <span>
#include <string>
#include <utility>

#include "common/job_thread.h"
#include "platform/http_client.h"
#include "platform/image_codec.h"
#include "scraper/page_loaders.h"

namespace trelvo {
namespace {

// Held by an image job from before it connects until its picture is decoded. A page's
// pictures start one job each, all at once; the slots keep their connections, and the file
// descriptors and memory those and the decoding hold, to a few at a time.
class DownloadSlot {
  public:
    DownloadSlot() { slots().acquire(); }
    ~DownloadSlot() { slots().release(); }
    DownloadSlot(const DownloadSlot&) = delete;
    DownloadSlot& operator=(const DownloadSlot&) = delete;

  private:
    static std::counting_semaphore<kImageDownloadSlots>& slots() {
        static std::counting_semaphore<kImageDownloadSlots> free_slots(kImageDownloadSlots);
        return free_slots;
    }
};

std::expected<DecodedImage, std::string> download_image(const HttpClient& client,
                                                        const std::string& url) {
    DownloadSlot slot;
    // The body read gets the whole time limit again once the headers are in.
    auto response = client.get(
        HttpRequest{.url = url, .body_limit_restarts = true, .max_body_bytes = kImageBodyLimit});
    if (!response) return std::unexpected(response.error().text);
    if (!response->ok()) return std::unexpected(http_status_error(response->status));
    const std::string& body = response->body;
    // A picture wider or taller than the renderer can upload is refused by the decoder.
    return decode_image(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

// Both page jobs: the loader's page or error, or the exception's text as a plain failure.
void run_page_job(const JobHandles& h, const Category& category, auto load) {
    run_job(
        h.sender,
        [&] {
            return WorkerMsg{WorkerMsg::Page{load(checked_handle(h.client, "HTTP client"),
                                                  checked_handle(h.cache_dir, "page-cache folder"),
                                                  category, h.site)}};
        },
        [](std::string error) {
            return WorkerMsg{WorkerMsg::Page{
                std::unexpected(PageError{PageError::Kind::Failed, std::move(error), {}})}};
        });
}

}  // namespace

void category_page_job(JobHandles h, Category category) {
    run_page_job(h, category, load_category_page);
}

void other_quote_page_job(JobHandles h, Category category) {
    run_page_job(h, category, load_other_quote_page);
}

void other_quotes_list_job(JobHandles h) {
    run_job(
        h.sender,
        [&] {
            return WorkerMsg{WorkerMsg::OtherQuotes{
                load_other_quotes(checked_handle(h.client, "HTTP client"),
                                  checked_handle(h.cache_dir, "page-cache folder"), h.site)}};
        },
        // No error text travels with this list: a failure is an empty list.
        [](const std::string&) { return WorkerMsg{WorkerMsg::OtherQuotes{}}; });
}

void image_download_job(JobHandles h, std::string url) {
    run_job(
        h.sender,
        [&] {
            return WorkerMsg{WorkerMsg::Image{
                url, download_image(checked_handle(h.client, "HTTP client"), url)}};
        },
        [&](std::string error) {
            return WorkerMsg{WorkerMsg::Image{url, std::unexpected(std::move(error))}};
        });
}

}  // namespace trelvo
