// The clipboard on a real X server: text put there through the window system and an image
// put there through xclip are what another program reads back, byte for byte.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/clipboard.h"
#include "platform/image_codec.h"
#include "support/error_of.h"
#include "support/window_support.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

TEST(ClipboardText, WithoutTheWindowSystemIsAnErrorValue) {
    // Nothing has set up GLFW in this process: the text cannot go anywhere.
    const auto error = test::error_of(clipboard::set_text("晨光 Pro 14"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
}

class ClipboardWindowTest : public XvfbTest {
  protected:
    void SetUp() override {
        XvfbTest::SetUp();
        ASSERT_TRUE(on_path("xclip")) << "xclip is needed";
        display.emplace("DISPLAY", xvfb.display());
    }

    // What another program reads from the clipboard as `target`, or "" when it cannot.
    // `serve` runs while it waits: the selection's owner answers only while it handles its
    // events.
    std::string read_as(const std::string& target, const std::function<void()>& serve = {}) {
        const fs::path out = dir.path() / "read.out";
        const pid_t pid = spawn({"xclip", "-o", "-selection", "clipboard", "-t", target},
                                environment({"WAYLAND_DISPLAY"}, {"DISPLAY=" + xvfb.display()}),
                                out, dir.path() / "xclip.err");
        if (pid <= 0) return {};
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return {};
            }
            if (serve) serve();
            std::this_thread::sleep_for(10ms);
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? read_file(out) : std::string();
    }

    std::optional<ScopedEnv> display;
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(ClipboardWindowTest, TextReadsBackAsTheSameUtf8) {
    ASSERT_TRUE(glfwInit());
    const std::string text = "晨光 Pro 14\tR7-8845H/32G/1T\t¥5699 现货";
    const auto error = test::error_of(clipboard::set_text(text));
    EXPECT_FALSE(error) << *error;
    // This process owns the selection, as the program does from its run loop.
    EXPECT_EQ(read_as("UTF8_STRING", [] { glfwPollEvents(); }), text)
        << read_file(dir.path() / "xclip.err");
    glfwTerminate();
}

TEST_F(ClipboardWindowTest, AnImageReadsBackAsTheSamePng) {
    // Every pixel different, one of them half transparent.
    DecodedImage image{3, 2, {}};
    for (uint8_t i = 0; i < 6; ++i) {
        const uint8_t alpha = i == 4 ? 128 : 255;
        image.rgba.insert(image.rgba.end(),
                          {uint8_t(40 * i), uint8_t(255 - 30 * i), uint8_t(i * i * 7), alpha});
    }
    const auto error = test::error_of(clipboard::set_image(image));
    ASSERT_FALSE(error) << *error;

    // xclip serves the selection from a process of its own, which may take a moment to
    // take ownership on a busy machine.
    std::string bytes;
    ASSERT_TRUE(wait_until([&] { return !(bytes = read_as("image/png")).empty(); }, 30s, 500ms))
        << read_file(dir.path() / "xclip.err");
    // Offered as a picture, not as text that happens to hold PNG bytes.
    EXPECT_EQ(read_as("TARGETS"), "TARGETS\nimage/png\n");

    const auto decoded =
        decode_image(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, image.width);
    EXPECT_EQ(decoded->height, image.height);
    EXPECT_EQ(decoded->rgba, image.rgba);
}

}  // namespace
}  // namespace trelvo::test
