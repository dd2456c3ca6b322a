// The look in a real window: under Xvfb against the sample site the window is light, card
// and tile outlines are single pixel rows in their exact colours, the cards stand 8 points
// apart, a near-black table row reads on its fill, and the row of the widest configuration
// is as tall as a one-line row.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "support/window_support.h"

namespace trelvo::test {
namespace {

using namespace std::chrono_literals;

constexpr Rgba kWindowFill{240, 240, 240, 255};  // ImGui's light window background
constexpr Rgba kTileOutline{228, 231, 237, 255};
constexpr Rgba kTileFill{255, 255, 255, 255};
constexpr Rgba kCardOutline{220, 225, 230, 255};
constexpr Rgba kCardFill{245, 247, 250, 255};
constexpr Rgba kHeaderBand{240, 242, 245, 255};
constexpr Rgba kCellOutline{228, 231, 237, 255};
constexpr Rgba kNearBlack{32, 33, 36, 255};  // the text palette's third colour

float linear(uint8_t c) {
    const float v = c / 255.f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float contrast(Rgba a, Rgba b) {
    auto lum = [](Rgba c) {
        return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
    };
    const float la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;

// Where `color` lies along one line of pixels, as runs [first, last] of positions: down
// column `fixed` over rows [from, to) when `down`, else along row `fixed` over columns.
Runs runs_of(const DecodedImage& shot, bool down, uint32_t fixed, uint32_t from, uint32_t to,
             Rgba color) {
    Runs runs;
    for (uint32_t i = from; i < std::min(to, down ? shot.height : shot.width); ++i) {
        if ((down ? pixel_at(shot, fixed, i) : pixel_at(shot, i, fixed)) != color) continue;
        if (!runs.empty() && runs.back().second + 1 == i) {
            runs.back().second = i;
        } else {
            runs.emplace_back(i, i);
        }
    }
    return runs;
}

Runs runs_in_column(const DecodedImage& shot, uint32_t x, uint32_t y0, uint32_t y1, Rgba color) {
    return runs_of(shot, true, x, y0, y1, color);
}

Runs runs_in_row(const DecodedImage& shot, uint32_t y, uint32_t x0, uint32_t x1, Rgba color) {
    return runs_of(shot, false, y, x0, x1, color);
}

class LookWindowTest : public SampleWindowTest {
  protected:
    DecodedImage shot(const std::string& name) {
        auto taken = xvfb.screenshot(dir.path() / (name + ".png"), window);
        EXPECT_TRUE(taken) << taken.error();
        return taken ? *taken : DecodedImage{};
    }
};

TEST_F(LookWindowTest, LightWindowWithCrispOutlinesAndCardsEightPointsApart) {
    const DecodedImage start = shot("start");
    ASSERT_EQ(start.width, 1400u);
    // The empty part of the central area, right of the quick-navigation grid.
    EXPECT_EQ(pixel_at(start, 1300, 600), kWindowFill);

    // The first tile's top edge, down its middle: background, then one row of the outline
    // colour exactly, then the tile's white.
    bool tile_edge = false;
    for (uint32_t y = 40; y + 2 < 200 && !tile_edge; ++y) {
        tile_edge = pixel_at(start, 400, y) == kWindowFill &&
                    pixel_at(start, 400, y + 1) == kTileOutline &&
                    pixel_at(start, 400, y + 2) == kTileFill;
    }
    EXPECT_TRUE(tile_edge) << "no 1-pixel row of (228,231,237) between background and tile";

    // Category cards down the middle of the left panel: top edges where the outline row
    // meets the card's fill. Each card is 30 points high and 6 + 2 points lie between two.
    std::vector<uint32_t> tops;
    for (uint32_t y = 40; y + 1 < 460; ++y) {
        if (pixel_at(start, 140, y) == kCardOutline && pixel_at(start, 140, y + 1) == kCardFill &&
            pixel_at(start, 140, y - 1) == kWindowFill) {
            tops.push_back(y);
        }
    }
    ASSERT_EQ(tops.size(), 10u) << "ten category cards";
    for (size_t i = 1; i < tops.size(); ++i) EXPECT_EQ(tops[i] - tops[i - 1], 38u) << i;
    // Each card's outline is one pixel row at the top and one at the bottom.
    const auto card_edges = runs_in_column(start, 140, tops[0], tops[0] + 31, kCardOutline);
    ASSERT_EQ(card_edges.size(), 2u);
    EXPECT_EQ(card_edges[0].second, card_edges[0].first);
    EXPECT_EQ(card_edges[1].first, tops[0] + 29);
    EXPECT_EQ(card_edges[1].second, card_edges[1].first);
    EXPECT_EQ(program().close(30s), 0);
}

TEST_F(LookWindowTest, TableRowsReadAndTheWidestConfigurationStaysOnOneLine) {
    // "联想笔记本 深圳报价": a text page without images, shown as a table.
    const DecodedImage start = shot("start");
    uint32_t fourth_card = 0;
    for (uint32_t y = 40, found = 0; y + 1 < 460 && !fourth_card; ++y) {
        if (pixel_at(start, 140, y) == kCardOutline && pixel_at(start, 140, y + 1) == kCardFill &&
            pixel_at(start, 140, y - 1) == kWindowFill && ++found == 4) {
            fourth_card = y;
        }
    }
    ASSERT_NE(fourth_card, 0u);
    // Far right in the price column only fills and cell outlines lie: the row boundaries.
    constexpr uint32_t kScanX = 1300;
    DecodedImage table;
    Runs band;
    const bool shown = xvfb.click(window, 140, static_cast<int>(fourth_card) + 15, [&] {
        if (!program().wait_until_idle(30s)) return false;
        table = shot("table");
        band = runs_in_column(table, kScanX, 40, 300, kHeaderBand);
        return !band.empty();
    });
    ASSERT_TRUE(shown) << "no table after the card click";
    ASSERT_EQ(band.size(), 1u) << "no table header band";
    EXPECT_EQ(band[0].second - band[0].first + 1, 26u);

    // Outline runs below the band: the band's bottom line and the first row's top share one
    // pixel row; between two rows lie the upper one's bottom and the lower one's top.
    const auto lines = runs_in_column(table, kScanX, band[0].second + 1, 840, kCellOutline);
    ASSERT_GE(lines.size(), 6u) << "five rows";
    std::vector<uint32_t> tops, heights;
    for (size_t i = 0; i + 1 < lines.size(); ++i) tops.push_back(lines[i].second);
    const uint32_t end = lines.back().second + 1;  // below the last row's bottom outline
    for (size_t i = 0; i < tops.size(); ++i) {
        heights.push_back((i + 1 < tops.size() ? tops[i + 1] : end) - tops[i]);
    }

    // The configuration column's edges: 2-pixel outline runs across the first row.
    const uint32_t mid0 = tops[0] + heights[0] / 2;
    std::vector<uint32_t> column_edges;
    for (const auto& run : runs_in_row(table, mid0, 280, 1400, kCellOutline)) {
        if (run.second == run.first + 1) column_edges.push_back(run.second);
    }
    ASSERT_GE(column_edges.size(), 2u);
    const uint32_t spec_left = column_edges[0], spec_right = column_edges[1] - 1;

    // How far right each row's configuration text reaches.
    size_t widest = 0;
    uint32_t widest_reach = 0;
    for (size_t r = 0; r < heights.size(); ++r) {
        const Rgba fill = pixel_at(table, kScanX, tops[r] + heights[r] / 2);
        for (uint32_t y = tops[r] + 2; y + 2 < tops[r] + heights[r]; ++y) {
            for (uint32_t x = spec_left + 2; x + 2 < spec_right; ++x) {
                if (pixel_at(table, x, y) != fill && x > widest_reach) {
                    widest_reach = x;
                    widest = r;
                }
            }
        }
    }
    ASSERT_GT(widest_reach, 0u);
    const uint32_t one_line = *std::min_element(heights.begin(), heights.end());
    EXPECT_EQ(one_line, 19u + 8u) << "a one-line row: at least 19 points of text, plus 8";
    EXPECT_EQ(heights[widest], one_line)
        << "the widest configuration (row " << widest << ") broke onto a second line";

    // The third row's text is near-black and reads on its fill. Glyph edges blend with the
    // fill, so the row's darkest pixel is taken: it must lie on the blend between the two
    // and be nearly the text colour itself.
    ASSERT_GE(heights.size(), 3u);
    const Rgba fill = pixel_at(table, kScanX, tops[2] + heights[2] / 2);
    Rgba darkest = fill;
    for (uint32_t y = tops[2] + 1; y + 1 < tops[2] + heights[2]; ++y) {
        for (uint32_t x = 290; x < spec_right; ++x) {
            const Rgba p = pixel_at(table, x, y);
            if (p.r + p.g + p.b < darkest.r + darkest.g + darkest.b) darkest = p;
        }
    }
    const float cover = float(fill.g - darkest.g) / float(fill.g - kNearBlack.g);
    EXPECT_GE(cover, 0.9f) << "the third row's text is not near-black";
    auto blended = [&](uint8_t f, uint8_t t) { return f - cover * (f - t); };
    EXPECT_NEAR(darkest.r, blended(fill.r, kNearBlack.r), 2.f);
    EXPECT_NEAR(darkest.b, blended(fill.b, kNearBlack.b), 2.f);
    EXPECT_GE(contrast(darkest, fill), 4.5f);
    EXPECT_GE(contrast(kNearBlack, fill), 4.5f);
    EXPECT_EQ(program().close(30s), 0);
}

}  // namespace
}  // namespace trelvo::test
