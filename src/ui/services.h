#pragma once
// The UI's ways to the outside world. The program passes DesktopServices; tests pass a
// recorder. Everything is called on the UI thread, inside a frame.

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "common/records.h"
#include "ui/kit/kit.h"

namespace trelvo {

// Which job a start is for, so a recorder can tell them apart.
enum class JobKind {
    CategoryPage,
    OtherQuotePage,
    OtherQuotesList,
    ImageDownload,
    UpdateCheck,
    UpdateDownload,
};

class Services {
  public:
    virtual ~Services() = default;

    // Hands a URL to the default browser; the error when the handler cannot be started.
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
    // The error text of the clipboard facility when it refuses.
    virtual std::expected<void, std::string> set_clipboard_text(const std::string& text) = 0;
    virtual std::expected<void, std::string> set_clipboard_image(const DecodedImage& image) = 0;
    // A texture of the renderer with linear filtering; `name` is the texture's label.
    virtual kit::Texture upload_texture(const DecodedImage& image, std::string_view name) = 0;
    // Runs `job` on a new detached thread. `input` names what the job works on (a URL, a
    // category name) for recorders.
    virtual void start_job(JobKind kind, std::string input, std::function<void()> job) = 0;
    // The time, for pauses measured by the UI (a failed image is asked for again later).
    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

}  // namespace trelvo
