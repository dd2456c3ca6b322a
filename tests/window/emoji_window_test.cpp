// Emoji in a real window: after start-up under Xvfb, the category icons of the left panel
// and of the quick-navigation grid are drawn in colour, not as grey fallback boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "support/window_support.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

struct Box {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Lighter than the window's own (240,240,240): the tiles' white and the cards' (245,247,250).
bool near_white(Rgba p) {
    return p.r >= 244 && p.g >= 244 && p.b >= 244;
}

// Coloured: the card's text is a blue-grey whose channels lie at most 30 apart, so any
// pixel of it blended with the light card stays below this spread.
bool coloured(Rgba p) {
    const int hi = std::max({p.r, p.g, p.b});
    const int lo = std::min({p.r, p.g, p.b});
    return hi - lo >= 40 && hi >= 60;
}

// The first light card inside [x0, x1) x [y0, y1), top to bottom: a row with a run of at
// least 100 near-white pixels (no text is that wide and unbroken), down to where its left
// edge stops being light.
std::optional<Box> first_light_card(const DecodedImage& shot, uint32_t x0, uint32_t x1, uint32_t y0,
                                    uint32_t y1) {
    x1 = std::min(x1, shot.width);
    y1 = std::min(y1, shot.height);
    for (uint32_t y = y0; y < y1; ++y) {
        uint32_t run_start = x0, run = 0;
        for (uint32_t x = x0; x < x1; ++x) {
            if (!near_white(pixel_at(shot, x, y))) {
                if (run >= 100) break;
                run = 0;
                run_start = x + 1;
                continue;
            }
            ++run;
        }
        if (run < 100) continue;
        Box box{run_start, y, run_start + run, y};
        const uint32_t edge = run_start + 4;
        while (box.y1 < y1 && near_white(pixel_at(shot, edge, box.y1))) ++box.y1;
        return box;
    }
    return std::nullopt;
}

int coloured_pixels(const DecodedImage& shot, Box box) {
    int count = 0;
    for (uint32_t y = box.y0; y < box.y1; ++y)
        for (uint32_t x = box.x0; x < box.x1; ++x) count += coloured(pixel_at(shot, x, y));
    return count;
}

TEST(EmojiWindowTest, CategoryIconsAreDrawnInColour) {
    ASSERT_TRUE(have_window_tools()) << "Xvfb, xdotool and ImageMagick's import are needed";
    if (!fs::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")) {
        GTEST_SKIP() << "no emoji font file";
    }
    SampleWindow run("trelvo_emoji_window_test");
    ASSERT_EQ(run.start(), "");
    const Xvfb& xvfb = run.xvfb;
    SampleProgram& program = run.program();
    const std::string& window = run.window;
    const fs::path& dir = run.dir.path();
    // The pointer away from the window: no card is hovered.
    xvfb.xdotool({"mousemove", "1590", "990"});
    ASSERT_TRUE(program.wait_until_idle(30s)) << "the pointer's move never settled";

    const auto shot = xvfb.screenshot(dir / "emoji.png", window);
    ASSERT_TRUE(shot) << shot.error();

    // The first quick-navigation tile, right of the left panel: "📱 手机报价" on a light
    // card, where the only colour is the icon's.
    const auto tile = first_light_card(*shot, 290, shot->width, 0, shot->height);
    ASSERT_TRUE(tile) << "no quick-navigation tile in " << (dir / "emoji.png");
    EXPECT_GE(coloured_pixels(*shot, *tile), 8) << "the tile's icon is not in colour";

    // The first category card of the left panel: "📱  手机报价" on a light card.
    const auto card = first_light_card(*shot, 0, 280, 0, shot->height / 2);
    ASSERT_TRUE(card) << "no category card in " << (dir / "emoji.png");
    EXPECT_GE(coloured_pixels(*shot, *card), 8) << "the category icon is not in colour";

    const auto code = program.close(30s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << program.stderr_text();
}

}  // namespace
}  // namespace trelvo::test
