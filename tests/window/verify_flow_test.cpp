// The verification round trip in a real window: the sample site answers with its
// verification page, a category click brings up the verification window, and its retry
// fetches the page once verification is off again.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "scraper/page_cache.h"
#include "support/window_support.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

struct Box {
    uint32_t min_x = UINT32_MAX, min_y = UINT32_MAX, max_x = 0, max_y = 0;
    uint32_t count = 0;
    int centre_x() const { return static_cast<int>((min_x + max_x) / 2); }
    int centre_y() const { return static_cast<int>((min_y + max_y) / 2); }
};

// The bounding box of the pixels of exactly `colour` (a filled widget), if there are
// enough of them to be one.
std::optional<Box> find_fill(const DecodedImage& shot, Rgba colour) {
    Box box;
    for (uint32_t y = 0; y < shot.height; ++y) {
        for (uint32_t x = 0; x < shot.width; ++x) {
            if (pixel_at(shot, x, y) != colour) continue;
            box.min_x = std::min(box.min_x, x);
            box.min_y = std::min(box.min_y, y);
            box.max_x = std::max(box.max_x, x);
            box.max_y = std::max(box.max_y, y);
            ++box.count;
        }
    }
    if (box.count < 200) return std::nullopt;
    return box;
}

// The top of the first category card: the first row of the card fill in the left panel.
std::optional<int> first_card_top(const DecodedImage& shot) {
    const Rgba card{245, 247, 250, 255};
    for (uint32_t y = 0; y < shot.height; ++y) {
        if (pixel_at(shot, 120, y) == card) return static_cast<int>(y);
    }
    return std::nullopt;
}

// Screenshots until `test` holds for one, or the time is up; the last shot.
template <class Test>
std::optional<DecodedImage> shot_until(const Xvfb& xvfb, const fs::path& png,
                                       const std::string& window, Test test,
                                       std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::optional<DecodedImage> last;
    do {
        auto shot = xvfb.screenshot(png, window);
        if (shot) {
            last = std::move(*shot);
            if (test(*last)) return last;
        }
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < until);
    return last;
}

TEST(VerifyFlow, CategoryMeetsVerificationAndTheRetryBringsThePage) {
    SampleWindow run("trelvo_verify_flow_test");
    ASSERT_EQ(run.start(), "");
    const Xvfb& xvfb = run.xvfb;
    SampleProgram& program = run.program();
    const std::string& window = run.window;
    const fs::path& dir = run.dir.path();

    const auto start = xvfb.screenshot(dir / "start.png", window);
    ASSERT_TRUE(start) << start.error();
    const auto card_top = first_card_top(*start);
    ASSERT_TRUE(card_top) << "no category card in the left panel";

    program.site().set_verification(true);
    // The window's two coloured buttons: blue opens the page, green retries.
    const Rgba open_fill{26, 115, 232, 255};
    const Rgba retry_fill{46, 125, 50, 255};
    const bool opened = xvfb.click(window, 120, *card_top + 15, [&] {
        auto shot = xvfb.screenshot(dir / "verify.png", window);
        return shot && find_fill(*shot, retry_fill).has_value();
    });
    ASSERT_TRUE(opened) << "no verification window; see " << (dir / "verify.png");
    // A busy machine can show a frame of the window before it has settled on its size and
    // place; the buttons are found once the program has stopped drawing.
    ASSERT_TRUE(program.wait_until_idle(30s)) << "the verification window keeps drawing";
    const auto shown = xvfb.screenshot(dir / "verify.png", window);
    ASSERT_TRUE(shown) << shown.error();
    const auto retry = find_fill(*shown, retry_fill);
    ASSERT_TRUE(retry);
    const auto open = find_fill(*shown, open_fill);
    ASSERT_TRUE(open);
    EXPECT_LT(open->max_x, retry->min_x) << "the open button comes first";

    const fs::path page_file =
        cache_file_path(program.page_cache_dir(), program.site().second_origin() + "/sj-price");
    EXPECT_FALSE(fs::exists(page_file)) << "the verification page is no quote page";

    program.site().set_verification(false);
    EXPECT_TRUE(xvfb.click(window, retry->centre_x(), retry->centre_y(), [&] {
        return fs::exists(page_file);
    })) << "the retry fetched no page";
    const auto after = shot_until(
        xvfb, dir / "after.png", window,
        [&](const DecodedImage& shot) { return !find_fill(shot, retry_fill).has_value(); }, 10s);
    ASSERT_TRUE(after);
    EXPECT_FALSE(find_fill(*after, retry_fill)) << "the window stays after the page arrived";

    const auto code = program.close(30s);
    ASSERT_TRUE(code) << "the program did not end after the close request";
    EXPECT_EQ(*code, 0) << program.stderr_text();
}

}  // namespace
}  // namespace trelvo::test

namespace trelvo::test {
namespace {

// "关闭" is the white button right of the green retry button, on the same row.
std::optional<std::pair<int, int>> close_button_centre(const DecodedImage& shot, const Box& retry) {
    const uint32_t y = static_cast<uint32_t>(retry.centre_y());
    const Rgba white{255, 255, 255, 255};
    uint32_t x = retry.max_x + 1;
    while (x < shot.width && pixel_at(shot, x, y) != white) ++x;
    const uint32_t left = x;
    // Its text lies on the row too: the button ends where the window's fill comes back.
    const Rgba window_fill{240, 240, 240, 255};
    while (x < shot.width && pixel_at(shot, x, y) != window_fill) ++x;
    if (left >= shot.width || x - left < 10) return std::nullopt;
    return std::pair<int, int>(static_cast<int>((left + x) / 2), static_cast<int>(y));
}

// A quick move-and-click on "关闭", with the pointer left where it clicked: the window is
// gone from the screen without any further input, every time.
TEST(VerifyFlow, CloseTakesTheWindowAwayWithoutAnotherInput) {
    SampleWindow run("trelvo_verify_close_test");
    ASSERT_EQ(run.start(), "");
    const Xvfb& xvfb = run.xvfb;
    SampleProgram& program = run.program();
    const std::string& window = run.window;
    const fs::path& dir = run.dir.path();
    const Rgba retry_fill{46, 125, 50, 255};

    const auto start = xvfb.screenshot(dir / "start.png", window);
    ASSERT_TRUE(start) << start.error();
    const auto card_top = first_card_top(*start);
    ASSERT_TRUE(card_top);
    program.site().set_verification(true);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ASSERT_TRUE(xvfb.click(window, 120, *card_top + 15,
                               [&] {
                                   auto shot = xvfb.screenshot(dir / "verify.png", window);
                                   return shot && find_fill(*shot, retry_fill).has_value();
                               }))
            << "no verification window, attempt " << attempt;
        ASSERT_TRUE(program.wait_until_idle(30s));
        const auto shown = xvfb.screenshot(dir / "verify.png", window);
        ASSERT_TRUE(shown) << shown.error();
        const auto retry = find_fill(*shown, retry_fill);
        ASSERT_TRUE(retry);
        const auto close = close_button_centre(*shown, *retry);
        ASSERT_TRUE(close) << "no 关闭 button right of the retry button";
        // One xdotool call: the move and the click come as quickly as a user's hand.
        xvfb.xdotool({"mousemove", "--window", window, std::to_string(close->first),
                      std::to_string(close->second), "click", "1"});
        ASSERT_TRUE(program.wait_until_idle(30s));
        const auto after = xvfb.screenshot(dir / "after.png", window);
        ASSERT_TRUE(after) << after.error();
        EXPECT_FALSE(find_fill(*after, retry_fill).has_value())
            << "the window is still on screen after 关闭, attempt " << attempt << "; see "
            << (dir / "after.png");
    }
    program.site().set_verification(false);
    const auto code = program.close(30s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << program.stderr_text();
}

}  // namespace
}  // namespace trelvo::test
