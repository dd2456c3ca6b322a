#pragma once
// The native run loop: one GLFW window with an OpenGL 3 context, ImGui's GLFW and OpenGL3
// back ends, and frames on demand.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/records.h"
#include "ui/kit/kit.h"

namespace trelvo::kit {

struct NativeOptions {
    std::string title;
    int inner_width = 800;
    int inner_height = 600;
    DecodedImage icon;  // empty (0 x 0): the window system's default icon
    // Opens what a hyperlink asked for (take_open_url_request) after each frame.
    std::function<void(const OpenUrlRequest&)> open_link;
    // Called once, right after the first frame is on screen (start-up measurements).
    std::function<void()> first_frame_drawn;
    // Called right after every frame is on screen (typing measurements).
    std::function<void()> frame_drawn;
};

// The application the loop drives: one update per frame, on the main thread.
class App {
  public:
    virtual ~App() = default;
    virtual void update() = 0;
};

// Called once after the window and its GL context exist, with the ImGui context current.
using AppCreator = std::function<std::unique_ptr<App>()>;

// Opens the window and runs frames until it is closed. The error is the window system's
// description when the loop cannot start (no display, no GL context).
std::expected<void, std::string> run_native(std::string_view app_name, const NativeOptions& options,
                                            const AppCreator& creator);

// Wakes the run loop from another thread (a job's message is waiting); nothing when no
// loop runs.
void wake_run_loop();

// Uploads unmultiplied RGBA as a GL texture with linear filtering. Needs the loop's GL
// context current (inside a frame). Textures live until the loop ends.
Texture upload_gl_texture(const DecodedImage& image);

}  // namespace trelvo::kit
