// The run loop's queue of button and key transitions: ImGui 1.86 sees only what is held at
// each frame, so transitions that arrive together must still reach it one frame apart.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <utility>

#include "support/ui_driver.h"
#include "ui/kit/kit.h"
#include "ui/kit/native_runner_parts.h"

namespace trelvo {
namespace {

using test::UiDriver;

// GLFW's callbacks hand transitions to the queue; no exception may unwind through them.
static_assert(noexcept(std::declval<kit::InputQueue&>().mouse_button(0, true,
                                                                     std::declval<ImVec2&>())));
static_assert(noexcept(std::declval<kit::InputQueue&>().key(0, true)));

struct Clicks {
    int button = 0;
    int enter = 0;
    bool ctrl = false;  // held in the last frame
    kit::Response last;
};

void body(Clicks& clicks) {
    kit::central_panel([&] {
        clicks.last = kit::button("ok_button", kit::RichText("确定"));
        if (clicks.last.clicked) ++clicks.button;
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) ++clicks.enter;
        clicks.ctrl = ImGui::GetIO().KeyCtrl;
    });
}

// Frames fed from the queue until it is empty; returns how many.
int drain(UiDriver& driver, kit::InputQueue& queue, Clicks& clicks) {
    int frames = 0;
    do {
        queue.feed(ImGui::GetIO());
        driver.frame([&] { body(clicks); });
        ++frames;
    } while (queue.pending() && frames < 20);
    return frames;
}

TEST(InputQueue, APressAndReleaseInOnePollStillClick) {
    UiDriver driver;
    Clicks clicks;
    for (int i = 0; i < 2; ++i) driver.frame([&] { body(clicks); });
    const ImVec2 centre((clicks.last.min.x + clicks.last.max.x) / 2,
                        (clicks.last.min.y + clicks.last.max.y) / 2);
    kit::InputQueue queue;
    // The pointer has left the button by the time the frame runs; the click was made on it.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    queue.mouse_button(GLFW_MOUSE_BUTTON_LEFT, true, centre);
    queue.mouse_button(GLFW_MOUSE_BUTTON_LEFT, false, centre);
    EXPECT_EQ(drain(driver, queue, clicks), 2);
    EXPECT_EQ(clicks.button, 1);

    // Two whole clicks in one poll are two clicks.
    for (int i = 0; i < 2; ++i) {
        queue.mouse_button(GLFW_MOUSE_BUTTON_LEFT, true, centre);
        queue.mouse_button(GLFW_MOUSE_BUTTON_LEFT, false, centre);
    }
    EXPECT_EQ(drain(driver, queue, clicks), 4);
    EXPECT_EQ(clicks.button, 3);
}

TEST(InputQueue, AKeyPressedAndReleasedInOnePollIsSeenOnce) {
    UiDriver driver;
    Clicks clicks;
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;  // as the GLFW back end maps it
    kit::InputQueue queue;
    queue.key(GLFW_KEY_ENTER, true);
    queue.key(GLFW_KEY_ENTER, false);
    queue.key(GLFW_KEY_LEFT_CONTROL, true);
    EXPECT_EQ(drain(driver, queue, clicks), 3);
    EXPECT_EQ(clicks.enter, 1);
    EXPECT_TRUE(clicks.ctrl) << "a held modifier is fed as held";
}

}  // namespace
}  // namespace trelvo
