#pragma once
// Headless UI frames: a real ImGui context without GL (the font atlas is built with
// GetTexDataAsRGBA32 and the draw data is never rendered), input fed the ImGui 1.86 way,
// update_frame run. Services are recorded instead of reaching the outside. Tests drive
// ImGui directly; kit_imgui.h converts the layer's points and colours for them.

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/site_config.h"
#include "support/test_folders.h"
#include "ui/kit/kit_imgui.h"
#include "ui/kit/kit_testing.h"
#include "ui/query_app.h"
#include "ui/services.h"

namespace trelvo::test {

class RecordingServices final : public Services {
  public:
    struct JobStart {
        JobKind kind;
        std::string input;
        std::function<void()> job;
    };

    // Off: jobs are only recorded. On: each job also runs on a detached thread.
    bool run_jobs = false;

    std::vector<JobStart> jobs;
    std::vector<std::string> opened_urls;
    std::vector<std::string> clipboard_texts;
    std::vector<DecodedImage> clipboard_images;
    int textures_uploaded = 0;
    // When set, the opener or the clipboard fails with this text.
    std::optional<std::string> open_error;
    std::optional<std::string> clipboard_error;

    std::vector<std::string> inputs_of(JobKind kind) const;
    std::vector<JobKind> kinds() const;

    std::expected<void, std::string> open_url(const std::string& url) override;
    std::expected<void, std::string> set_clipboard_text(const std::string& text) override;
    std::expected<void, std::string> set_clipboard_image(const DecodedImage& image) override;
    kit::Texture upload_texture(const DecodedImage& image, std::string_view name) override;
    void start_job(JobKind kind, std::string input, std::function<void()> job) override;
    // The recorder's clock: a fixed time that tests move on by hand.
    std::chrono::steady_clock::time_point clock{};
    std::chrono::steady_clock::time_point now() override { return clock; }
};

// A site whose origins point at a closed port of 127.0.0.1.
SiteConfig unreachable_site();

class UiDriver {
  public:
    explicit UiDriver(ImVec2 display_size = ImVec2(1400, 900));
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    // query_app_new with a recorder (the context must exist first: fonts and look). Its page
    // cache is `scratch_dir()`/page-cache.
    std::unique_ptr<QueryApp> make_app(const SiteConfig& site = unreachable_site());
    // This driver's own folder, removed with the driver. While the driver lives,
    // XDG_CACHE_HOME points into it, so no start-up under test touches the user's folders.
    const std::filesystem::path& scratch_dir() const { return scratch_.path(); }
    RecordingServices& services() { return *services_; }
    std::shared_ptr<RecordingServices> services_handle() { return services_; }

    // One frame of update_frame with the current input.
    void frame(QueryApp& app);
    // One frame of any UI body, for tests of the toolkit layer alone.
    void frame(const std::function<void()>& body);
    void frames(QueryApp& app, int count);

    void move_mouse(ImVec2 pos);
    // Hover, press, release: three frames; the click shows in the last.
    void click(QueryApp& app, ImVec2 pos, int button = 0);
    // Clicks the centre of the first item recorded with this label in the last frame.
    // False when no such item was drawn.
    bool click_item(QueryApp& app, const std::string& label, int button = 0);
    std::optional<kit::RecordedItem> find_item(const std::string& label) const;
    // Types UTF-8 text in one frame.
    void type(QueryApp& app, const std::string& text);
    // Holds a key for one frame and releases it in the next.
    void press_key(QueryApp& app, ImGuiKey key, bool ctrl = false);

    // Frames until `done` holds or the time runs out (jobs on threads report meanwhile).
    bool frames_until(QueryApp& app, const std::function<bool()>& done, int timeout_ms = 5000);

  private:
    void run_frame(const std::function<void()>& body);

    TempDir scratch_{"trelvo_ui_test"};
    ScopedEnv cache_home_;
    // The kit hands its texture limit on to the image decoder, which keeps it for the whole
    // process; restored when the driver goes, so a test that lowers the limit leaves the
    // later tests of the same binary the limit they started with.
    uint32_t image_side_limit_ = 0;
    ImGuiContext* context_ = nullptr;
    std::shared_ptr<RecordingServices> services_;
    std::vector<kit::RecordedItem> last_items_;
};

// A page as the pump applies a page job's result (image downloads it would start are dropped).
void show_page(QueryApp& app, QuotePage page);

}  // namespace trelvo::test
