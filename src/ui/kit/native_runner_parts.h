#pragma once
// The run loop's parts that tests drive on their own: the input queue and the settle watch.
// Internal to src/ui/kit (and its tests).

#include <imgui.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace trelvo::kit {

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

}  // namespace trelvo::kit
