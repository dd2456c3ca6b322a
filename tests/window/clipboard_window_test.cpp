// The image clipboard on a real X server: an image put there through xclip is what another
// program reads back as image/png, pixel for pixel.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/clipboard.h"
#include "platform/image_codec.h"
#include "window_support.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

class ClipboardWindowTest : public XvfbTest {};

TEST_F(ClipboardWindowTest, AnImageReadsBackAsTheSamePng) {
    ASSERT_TRUE(on_path("xclip")) << "xclip is needed";
    ScopedEnv display("DISPLAY", xvfb.display());
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);

    // Every pixel different, one of them half transparent.
    DecodedImage image{3, 2, {}};
    for (uint8_t i = 0; i < 6; ++i) {
        const uint8_t alpha = i == 4 ? 128 : 255;
        image.rgba.insert(image.rgba.end(),
                          {uint8_t(40 * i), uint8_t(255 - 30 * i), uint8_t(i * i * 7), alpha});
    }
    const auto error = clipboard::set_image(image);
    ASSERT_FALSE(error) << *error;

    // What another program reads from the clipboard as `target`, or "" when it cannot.
    const fs::path out = dir.path() / "read.out";
    auto read_as = [&](const std::string& target) {
        const pid_t pid = spawn({"xclip", "-o", "-selection", "clipboard", "-t", target},
                                environment({"WAYLAND_DISPLAY"}, {"DISPLAY=" + xvfb.display()}),
                                out, dir.path() / "xclip.err");
        const auto code = pid > 0 ? wait_exit(pid, 20s) : std::nullopt;
        return code == 0 ? read_file(out) : std::string();
    };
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
