#include "ui/desktop_services.h"

#include "common/job_thread.h"
#include "platform/clipboard.h"
#include "platform/os.h"
#include "ui/handoff.h"
#include "ui/kit/native_runner.h"

namespace trelvo {

std::expected<void, std::string> DesktopServices::open_url(const std::string& url) {
    // The URL is one argument of its own; no shell sees it. rundll32 hands the handler the
    // ANSI form of its command line, where "鹭汀" would become "??".
#ifdef _WIN32
    return os::spawn_system_program("rundll32.exe",
                                    {"url.dll,FileProtocolHandler", ascii_url(url)});
#else
    return os::spawn_detached("xdg-open", {ascii_url(url)});
#endif
}

std::expected<void, std::string> DesktopServices::set_clipboard_text(const std::string& text) {
    return clipboard::set_text(text);
}

std::expected<void, std::string> DesktopServices::set_clipboard_image(const DecodedImage& image) {
    return clipboard::set_image(image);
}

kit::Texture DesktopServices::upload_texture(const DecodedImage& image, std::string_view) {
    return kit::upload_gl_texture(image);
}

void DesktopServices::start_job(JobKind, std::string, std::function<void()> job) {
    // A job ends by sending its message; the loop may be asleep and must draw it.
    trelvo::start_job([job = std::move(job)] {
        job();
        kit::wake_run_loop();
    });
}

}  // namespace trelvo
