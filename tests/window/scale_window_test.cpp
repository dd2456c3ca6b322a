// Points and the screen in a real window: with Xft.dpi at 144 (a scale of 1.5) the window,
// the category cards and the table rows are their sizes in points times 1.5 in pixels; on a
// screen too small for the window, the window takes the screen and stays on it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "support/window_support.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

constexpr Rgba kCardFill{245, 247, 250, 255};
constexpr Rgba kHeaderBand{240, 242, 245, 255};

int brightness(Rgba p) {
    return p.r + p.g + p.b;
}

// Rows where runs of `color` start, down column x over [from, to).
std::vector<uint32_t> run_starts(const DecodedImage& shot, uint32_t x, uint32_t from, uint32_t to,
                                 Rgba color) {
    std::vector<uint32_t> starts;
    for (uint32_t y = from; y < to && y < shot.height; ++y) {
        if (pixel_at(shot, x, y) == color && (y == 0 || pixel_at(shot, x, y - 1) != color)) {
            starts.push_back(y);
        }
    }
    return starts;
}

TEST(ScaleWindowTest, AtXftDpi144EverySizeInPointsIsOneAndAHalfPixels) {
    SampleWindow run("trelvo_scale_window_test");
    run.screen = "2400x1600x24";
    run.resources = "Xft.dpi: 144\n";
    ASSERT_EQ(run.start(), "");
    const auto geometry = run.xvfb.geometry(run.window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 2100);
    EXPECT_EQ(geometry->height, 1350);

    auto shot = run.xvfb.screenshot(run.dir.path() / "start.png", run.window);
    ASSERT_TRUE(shot) << shot.error();
    // The ten category cards near the right edge of the left panel (clear of their texts), 30 + 8
    // points apart at scale 1: each card's fill starts 57 pixels below the one before.
    const auto cards = run_starts(*shot, 390, 60, 690, kCardFill);
    ASSERT_EQ(cards.size(), 10u) << "ten category cards";
    for (size_t i = 1; i < cards.size(); ++i) EXPECT_EQ(cards[i] - cards[i - 1], 57u) << i;

    // "联想笔记本 深圳报价", the fourth card: a text page, shown as a table.
    DecodedImage table;
    std::vector<uint32_t> band;
    const bool shown = run.xvfb.click(run.window, 390, static_cast<int>(cards[3]) + 20, [&] {
        if (!run.program().wait_until_idle(30s)) return false;
        auto taken = run.xvfb.screenshot(run.dir.path() / "table.png", run.window);
        if (!taken) return false;
        table = std::move(*taken);
        band = run_starts(table, 1950, 60, 450, kHeaderBand);
        return !band.empty();
    });
    ASSERT_TRUE(shown) << "no table after the card click";
    uint32_t band_end = band[0];
    while (pixel_at(table, 1950, band_end + 1) == kHeaderBand) ++band_end;
    EXPECT_NEAR(band_end + 1 - band[0], 26 * 1.5, 1.5) << "the header band, 26 points";

    // Below the band, far right in the price column, lie only row fills and the 1-point cell
    // outlines between them, blended over about two pixel rows: each row starts where a
    // darker run starts. The window's own fill below the table ends the scan.
    std::vector<uint32_t> tops;
    for (uint32_t y = band_end + 1; y < table.height; ++y) {
        const bool dark = brightness(pixel_at(table, 1950, y)) < 740;
        const bool dark_before = brightness(pixel_at(table, 1950, y - 1)) < 740;
        if (dark && (y == band_end + 1 || !dark_before)) tops.push_back(y);
        if (dark && y >= tops.back() + 8) break;  // no outline is that thick
    }
    ASSERT_GE(tops.size(), 6u) << "five rows";
    // A one-line row is 19 + 8 points: 40.5 pixels, so 40 or 41 on the pixel grid.
    std::vector<uint32_t> one_line;
    for (size_t i = 0; i + 1 < tops.size(); ++i) {
        const uint32_t height = tops[i + 1] - tops[i];
        if (height < 50) one_line.push_back(height);
    }
    ASSERT_GE(one_line.size(), 3u);
    double sum = 0;
    for (uint32_t h : one_line) {
        EXPECT_TRUE(h == 40 || h == 41) << h;
        sum += h;
    }
    EXPECT_NEAR(sum / static_cast<double>(one_line.size()), 40.5, 0.5);
    EXPECT_EQ(run.program().close(30s), 0);
}

TEST(ScaleWindowTest, OnAScreenTooSmallTheWindowTakesTheScreenAndStaysOnIt) {
    struct Case {
        std::string screen;
        std::string resources;
        int width, height;
    };
    const std::vector<Case> cases = {
        {"1280x800x24", "", 1280, 800},
        {"1366x768x24", "", 1366, 768},
        // 2100 x 1350 pixels at a scale of 1.5.
        {"1600x1000x24", "Xft.dpi: 144\n", 1600, 1000},
        {"1920x1080x24", "", 1400, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen + " " + c.resources);
        SampleWindow run("trelvo_scale_window_test");
        run.screen = c.screen;
        run.resources = c.resources;
        ASSERT_EQ(run.start(), "");
        const auto geometry = run.xvfb.geometry(run.window);
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->width, c.width);
        EXPECT_EQ(geometry->height, c.height);
        EXPECT_GE(geometry->x, 0);
        EXPECT_GE(geometry->y, 0);
        EXPECT_LE(geometry->x + geometry->width, std::stoi(c.screen));
        EXPECT_LE(geometry->y + geometry->height,
                  std::stoi(c.screen.substr(c.screen.find('x') + 1)));
        EXPECT_EQ(run.program().close(30s), 0);
    }
}

}  // namespace
}  // namespace trelvo::test
