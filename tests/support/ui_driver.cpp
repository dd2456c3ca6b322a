/*
 * Drives the app's UI headlessly for tests. RecordingServices replaces system services: it records
 * opened URLs, clipboard writes, texture uploads and started jobs, runs jobs on detached threads
 * only when run_jobs is set, and fails on request through open_error and clipboard_error. UiDriver
 * owns an ImGui context, points XDG_CACHE_HOME into a scratch folder, and restores the image side
 * limit on destruction. Each frame runs a body between NewFrame and Render and keeps the items kit
 * recorded, which find_item and click_item then search; mouse and key helpers spread their input
 * over several frames.
 */
#include "ui_driver.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/image_codec.h"
#include "ui/frame_update.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_testing.h"
#include "ui/startup.h"

namespace trelvo::test {

std::vector<std::string> RecordingServices::inputs_of(JobKind kind) const {
    std::vector<std::string> out;
    for (const auto& job : jobs) {
        if (job.kind == kind) out.push_back(job.input);
    }
    return out;
}

std::vector<JobKind> RecordingServices::kinds() const {
    std::vector<JobKind> out;
    for (const auto& job : jobs) out.push_back(job.kind);
    return out;
}

// The URL is recorded even when open_error makes the call fail, whereas the clipboard calls record
// nothing when they fail.
std::expected<void, std::string> RecordingServices::open_url(const std::string& url) {
    opened_urls.push_back(url);
    if (open_error) return std::unexpected(*open_error);
    return {};
}

std::expected<void, std::string> RecordingServices::set_clipboard_text(const std::string& text) {
    if (clipboard_error) return std::unexpected(*clipboard_error);
    clipboard_texts.push_back(text);
    return {};
}

std::expected<void, std::string> RecordingServices::set_clipboard_image(const DecodedImage& image) {
    if (clipboard_error) return std::unexpected(*clipboard_error);
    clipboard_images.push_back(image);
    return {};
}

kit::Texture RecordingServices::upload_texture(const DecodedImage& image, std::string_view) {
    ++textures_uploaded;
    // The id is the running upload count, so the first upload gets 1, the second 2, and no id is
    // ever 0.
    return kit::Texture{static_cast<uintptr_t>(textures_uploaded), image.width, image.height};
}

void RecordingServices::start_job(JobKind kind, std::string input, std::function<void()> job) {
    jobs.push_back(JobStart{kind, std::move(input), job});
    // JobStart received a copy of job above, so the recorded entry keeps its own callable after
    // job is moved into the thread.
    if (run_jobs) std::thread(std::move(job)).detach();
}

SiteConfig unreachable_site() {
    // Port 9 (discard) is closed on test machines; nothing here is ever run by default.
    return SiteConfig{"http://127.0.0.1:9", "127.0.0.1", "http://127.0.0.1:9", "127.0.0.1:9",
                      "/images/wechat_qr.png"};
}

UiDriver::UiDriver(ImVec2 display_size)
    : cache_home_("XDG_CACHE_HOME", (scratch_.path() / "cache-home").string()),
      image_side_limit_(image_side_limit()),
      services_(std::make_shared<RecordingServices>()) {
    // The initializers have already redirected XDG_CACHE_HOME and saved the current image side
    // limit for the destructor.
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file, no window settings are read from disk or written to it.
    io.IniFilename = nullptr;
    io.DisplaySize = display_size;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Each key maps to itself, so press_key can index KeysDown directly with an ImGuiKey value.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    kit::set_item_recording(true);
}

UiDriver::~UiDriver() {
    // kit::shutdown runs while the ImGui context still exists; the saved image side limit is put
    // back last.
    kit::shutdown();
    ImGui::DestroyContext(context_);
    set_image_side_limit(image_side_limit_);
}

std::unique_ptr<QueryApp> UiDriver::make_app(const SiteConfig& site) {
    auto app = query_app_new(site, services_);
    if (!app) throw std::runtime_error(app.error());
    // Page jobs started from tests keep their cache files out of the user's folder.
    const auto page_cache = scratch_.path() / "page-cache";
    std::filesystem::create_directories(page_cache);
    (*app)->cache_dir = std::make_shared<const std::filesystem::path>(page_cache);
    return std::move(*app);
}

void UiDriver::run_frame(const std::function<void()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    // The font atlas is built when kit reports new fonts or when it has not been built yet; no
    // texture is uploaded, so the texture id is fixed at 1.
    if (kit::prepare_fonts() || !io.Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(uintptr_t{1}));
    }
    // A fixed step of 1/60 s keeps time-based widget behaviour identical from one run to the next.
    io.DeltaTime = 1.f / 60.f;
    ImGui::NewFrame();
    kit::begin_frame();
    body();
    // Items are taken right after the body, so find_item searches the widgets of the latest frame.
    last_items_ = kit::recorded_items();
    ImGui::Render();
    // Characters and key releases belong to one frame only.
    for (bool& down : io.KeysDown) down = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
}

void UiDriver::frame(QueryApp& app) {
    run_frame([&] { update_frame(app); });
}

void UiDriver::frame(const std::function<void()>& body) {
    run_frame(body);
}

void UiDriver::frames(QueryApp& app, int count) {
    for (int i = 0; i < count; ++i) frame(app);
}

void UiDriver::move_mouse(ImVec2 pos) {
    ImGui::GetIO().MousePos = pos;
}

// Three frames: the first moves the hover onto pos, the second has the button down, the third has
// it up, so ImGui sees a press and a release at one place.
void UiDriver::click(QueryApp& app, ImVec2 pos, int button) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    frame(app);
    io.MouseDown[button] = true;
    frame(app);
    io.MouseDown[button] = false;
    frame(app);
}

std::optional<kit::RecordedItem> UiDriver::find_item(const std::string& label) const {
    for (const auto& item : last_items_) {
        if (item.label == label) return item;
    }
    return std::nullopt;
}

bool UiDriver::click_item(QueryApp& app, const std::string& label, int button) {
    auto item = find_item(label);
    if (!item) return false;
    // Clicks at the centre of the item: a min of (10,20) and a max of (30,40) give (20,30).
    click(app, ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2), button);
    return true;
}

void UiDriver::type(QueryApp& app, const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame(app);
}

void UiDriver::press_key(QueryApp& app, ImGuiKey key, bool ctrl) {
    ImGuiIO& io = ImGui::GetIO();
    // In the first frame the key is down; run_frame then clears it, so the second frame sees the
    // release.
    io.KeysDown[io.KeyMap[key]] = true;
    io.KeyCtrl = ctrl;
    frame(app);
    frame(app);
}

bool UiDriver::frames_until(QueryApp& app, const std::function<bool()>& done, int timeout_ms) {
    // Each try runs one frame before calling done and then sleeps 5 ms, giving worker threads time
    // to post results; the result is false once the deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        frame(app);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void show_page(QueryApp& app, QuotePage page) {
    std::vector<std::string> pending;
    // pending is discarded here, so nothing that it collects is ever acted on.
    apply_worker_msg(app, WorkerMsg{WorkerMsg::Page{std::move(page)}}, pending);
}

}  // namespace trelvo::test
