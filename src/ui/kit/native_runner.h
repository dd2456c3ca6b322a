#pragma once
// The native run loop: one GLFW window with an OpenGL 3 context, ImGui's GLFW and OpenGL3
// back ends, and frames on demand.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <deque>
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

// Mouse button and key transitions in the order they arrived. ImGui 1.86 reads only
// whether a button or key is down at each frame, so a press and release that arrive in one
// poll would be seen as one frame's press at best; the queue hands ImGui one transition per
// frame, each at the pointer position it came with.
class InputQueue {
  public:
    // Called from GLFW's callbacks, through which no exception may pass: a transition that
    // finds no memory is dropped.
    void mouse_button(int button, bool down, ImVec2 pos) noexcept;
    void key(int key, bool down) noexcept;
    // Applies the next transition, if any, and writes the held buttons and keys (and the
    // modifiers) to `io`. Call after the platform back end's NewFrame.
    void feed(ImGuiIO& io);
    // Writes the same held buttons and keys again, taking no transition (a frame drawn
    // again for its glyphs).
    void hold(ImGuiIO& io) const;
    bool pending() const { return !queue_.empty(); }

  private:
    struct Transition {
        bool mouse = false;
        int index = 0;
        bool down = false;
        ImVec2 pos;
    };
    std::deque<Transition> queue_;
    std::array<bool, 5> mouse_down_{};
    std::array<bool, 512> keys_down_{};
    std::optional<ImVec2> press_pos_;  // the position of the transition fed this frame
};

// What a frame left on screen that may change by itself in the next one: the hovered and
// active items, the focused and hovered windows, windows still sizing themselves.
class SettleWatch {
  public:
    // True when the frame just ended differs from the one before in any of these.
    bool changed_after_frame();

  private:
    std::array<uint64_t, 7> last_{};
};

// Uploads unmultiplied RGBA as a GL texture with linear filtering. Needs the loop's GL
// context current (inside a frame). Textures live until the loop ends.
Texture upload_gl_texture(const DecodedImage& image);

}  // namespace trelvo::kit
