// The quote table's rows in headless frames: stripes, text colours, hit, current and hover
// marks, cells, heights, the scroll to the current hit and the right-click copy.
//
// [SECTION] Fixture
// [SECTION] Colours, stripes and marks
// [SECTION] Heights and cells
// [SECTION] Right-click copy
// [SECTION] Height cache
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "paint_probe.h"
#include "support/ui_driver.h"
#include "ui/central_views.h"
#include "ui/quote_text.h"

namespace trelvo {
namespace {

// [SECTION] Fixture

constexpr float kInset = 10.f;
constexpr kit::Color kOutline = kit::rgb(228, 231, 237);

QuoteLine quote(std::string name, std::string spec, std::vector<int64_t> prices,
                std::string note = "") {
    return QuoteLine{std::move(name), std::move(spec), std::move(prices), std::move(note)};
}

class TableRowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = driver.make_app();
        // Thin strokes as geometry, so the probe sees their colours.
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    }

    // Each row keeps its line index and a pointer into `lines`, so build rows only after `lines`
    // is assigned; a later reassignment or growth of the vector would leave these pointers
    // dangling.
    std::vector<TableRow> rows_of(const std::vector<size_t>& indices) const {
        std::vector<TableRow> rows;
        for (size_t i : indices) rows.push_back(TableRow{i, &lines[i]});
        return rows;
    }
    // The lines matching a non-blank query, as the cache gives them.
    std::vector<size_t> hits_of(std::string_view query) const {
        std::vector<size_t> hits;
        for (size_t i = 0; i < lines.size() && !query.empty(); ++i) {
            if (line_matches_query(lines[i], query)) hits.push_back(i);
        }
        return hits;
    }
    // Drawn position and line index are equal here, unlike rows_of.
    std::vector<TableRow> all_rows() const {
        std::vector<TableRow> rows;
        for (size_t i = 0; i < lines.size(); ++i) rows.push_back(TableRow{i, &lines[i]});
        return rows;
    }

    // One frame with the rows in a scroll area of at most `max_height` (0: all the room).
    void draw(const std::vector<TableRow>& rows, std::string_view query = "",
              std::optional<size_t> current = std::nullopt, bool scroll_now = false,
              float max_height = 0.f) {
        // `top` is taken before the table and `bottom` after it, less the spacing the cursor adds
        // after the last item. So `bottom - top.y` is the table's own height, which the heights
        // test compares with the sum of row heights.
        driver.frame([&] {
            kit::central_panel([&] {
                kit::vertical_scroll_area("rows", max_height, [&] {
                    top = kit::cursor_screen_pos();
                    quote_table_rows(*app, widths, rows, hits_of(query), current, kTextPalette,
                                     kInset, kOutline, scroll_now);
                    bottom = kit::cursor_screen_pos().y - kit::item_spacing_y();
                    kit::visible_rect(&visible_min, &visible_max);
                });
            });
        });
    }
    // Repeats identical frames with `scroll_now` off, so state seen by later frames (hover,
    // layout) comes from these inputs.
    void frames(const std::vector<TableRow>& rows, int count, std::string_view query = "",
                std::optional<size_t> current = std::nullopt) {
        for (int i = 0; i < count; ++i) draw(rows, query, current);
    }

    // Top of drawn row k, from the measured heights.
    float row_top(const std::vector<TableRow>& rows, size_t k) const {
        // Rows are assumed to touch without gaps, which the heights test checks; e.g. k = 2 gives
        // top.y + h0 + h1.
        float y = top.y;
        for (size_t i = 0; i < k; ++i) y += table_row_height(*rows[i].line, widths, kInset);
        return y;
    }
    float row_mid(const std::vector<TableRow>& rows, size_t k) const {
        return row_top(rows, k) + table_row_height(*rows[k].line, widths, kInset) / 2;
    }
    // Column edges from the 150/300/200 widths: x1 = top.x + 150, x2 = top.x + 450, x3 = top.x +
    // 650.
    float x1() const { return top.x + widths.name; }
    float x2() const { return x1() + widths.spec; }
    float x3() const { return x2() + widths.price; }

    // The row's fill, read in the empty right end of its price cell.
    std::optional<ImU32> fill_of(const std::vector<TableRow>& rows, size_t k) const {
        // Four pixels left of the price column's right edge, where short prices leave no glyph, so
        // the top colour there is the row's fill.
        return test::top_color_at(ImVec2(x3() - 4.f, row_mid(rows, k)));
    }
    std::optional<ImU32> model_text_color(const std::vector<TableRow>& rows, size_t k) const {
        const float t = row_top(rows, k);
        // Only the name column is searched, and the first glyph's colour stands for the row; a row
        // with no name glyphs gives nullopt.
        const auto glyphs = test::glyphs_in(
            ImVec2(top.x, t), ImVec2(x1(), t + table_row_height(*rows[k].line, widths, kInset)));
        if (glyphs.empty()) return std::nullopt;
        return glyphs.front().color;
    }

    // Hover, press, release in three frames so the button's release is seen in the last one; no
    // current hit and no scroll request are passed.
    void right_click(ImVec2 pos, const std::vector<TableRow>& rows, std::string_view query = "",
                     float max_height = 0.f) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        draw(rows, query, std::nullopt, false, max_height);
        io.MouseDown[1] = true;
        draw(rows, query, std::nullopt, false, max_height);
        io.MouseDown[1] = false;
        draw(rows, query, std::nullopt, false, max_height);
    }

    // A 1000 by 700 display, which the floating window and pointer positions below are placed
    // within.
    test::UiDriver driver{ImVec2(1000, 700)};
    std::unique_ptr<QueryApp> app;
    std::vector<QuoteLine> lines;
    ColumnWidths widths{150.f, 300.f, 200.f};
    kit::Vec2 top, visible_min, visible_max;
    float bottom = 0.f;
};

// [SECTION] Colours, stripes and marks

TEST_F(TableRowsTest, ColoursAndStripesFollowTheDrawnPosition) {
    lines = {quote("A1", "x", {1}), quote("B2 hit", "x", {2}), quote("C3", "x", {3}),
             quote("D4 hit", "x", {4}), quote("E5 hit", "x", {5})};
    const auto rows = rows_of({1, 3, 4});  // what the filter leaves
    const ImU32 white = kit::im_color(kit::rgb(255, 255, 255));
    const ImU32 light = kit::im_color(kit::rgb(252, 252, 252));
    const ImU32 hit = kit::im_color(kit::rgb(255, 251, 230));
    struct Case {
        std::string query;
        std::vector<ImU32> fills;
    };
    // With no query the stripes alternate by drawn position (white, light, white) although the
    // line indices are 1, 3, 4; with "HIT" every row matches, so each shows the hit fill instead
    // of its stripe.
    for (const Case& c : {Case{"", {white, light, white}}, Case{"HIT", {hit, hit, hit}}}) {
        frames(rows, 3, c.query);
        for (size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(fill_of(rows, k), c.fills[k]) << c.query << " row " << k;
            EXPECT_EQ(model_text_color(rows, k), kit::im_color(kTextPalette[k])) << c.query << k;
        }
    }
}

TEST_F(TableRowsTest, HitCurrentAndHoverMarks) {
    lines = {quote("first hit", "x", {1}), quote("second hit", "x", {2}), quote("third", "x", {3})};
    const auto rows = all_rows();
    const ImU32 hover_fill = kit::im_color(kit::rgb(235, 243, 255));
    const ImU32 current_fill = kit::im_color(kit::rgb(255, 224, 130));
    const ImU32 current_outline = kit::im_color(kit::rgb(230, 162, 60));
    const ImU32 hover_outline = kit::im_color(kit::rgb(64, 158, 255));
    struct Case {
        const char* what;
        std::optional<size_t> current;
        bool hover;
        ImU32 fill;
        std::optional<ImU32> outline;  // none: the cell border shows
    };
    const Case cases[] = {
        {"hit and hovered", std::nullopt, true, hover_fill, hover_outline},
        {"current", size_t{0}, false, current_fill, current_outline},
        {"current and hovered", size_t{0}, true, hover_fill, current_outline},
    };
    for (const Case& c : cases) {
        // The pointer is moved far off first so hover left over from the previous case cannot
        // colour the first two frames.
        ImGui::GetIO().MousePos = ImVec2(-1000.f, -1000.f);
        frames(rows, 2, "hit", c.current);
        // x2() + 20 lies in row 0's price cell, away from the name glyphs.
        if (c.hover) ImGui::GetIO().MousePos = ImVec2(x2() + 20.f, row_mid(rows, 0));
        frames(rows, 2, "hit", c.current);
        EXPECT_EQ(fill_of(rows, 0), c.fill) << c.what;
        // The row outline lies inside the row, from its left edge on.
        EXPECT_EQ(test::top_color_at(ImVec2(top.x + 0.75f, row_mid(rows, 0))), c.outline) << c.what;
        // Row 1 matches "hit" but is neither current nor hovered in any case, so it keeps the
        // plain hit fill.
        EXPECT_EQ(fill_of(rows, 1), kit::im_color(kit::rgb(255, 251, 230))) << c.what;
    }
}

TEST_F(TableRowsTest, HoverIgnoresThePointerUnderAFloatingWindow) {
    lines = {quote("only", "x", {1})};
    const auto rows = all_rows();
    auto draw_with_window = [&] {
        driver.frame([&] {
            kit::central_panel([&] {
                kit::vertical_scroll_area("rows", 0.f, [&] {
                    top = kit::cursor_screen_pos();
                    quote_table_rows(*app, widths, rows, {}, std::nullopt, kTextPalette, kInset,
                                     kOutline, false);
                });
            });
            // The window is submitted after the panel, so it lies on top and covers the pointer
            // position set below.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 300));
            ImGui::Begin("cover");
            ImGui::End();
        });
    };
    for (int i = 0; i < 3; ++i) draw_with_window();
    ImGui::GetIO().MousePos = ImVec2(top.x + 40.f, row_mid(rows, 0));
    for (int i = 0; i < 2; ++i) draw_with_window();
    ImGui::GetIO().MousePos = ImVec2(-1000.f, -1000.f);
    // Read far right of the cover, the row's fill is white, as it would be with no hover at all.
    const ImVec2 probe(x3() - 4.f, row_mid(rows, 0));
    EXPECT_EQ(test::top_color_at(probe), kit::im_color(kit::rgb(255, 255, 255)));
}

// [SECTION] Heights and cells

TEST_F(TableRowsTest, HeightsAndCellsFollowTheTexts) {
    const std::string long_spec(400, 'w');
    // The second line has two prices and a note, the third a 400-character spec that wraps, so
    // each should be taller than the one before.
    lines = {quote("plain", "short", {100}), quote("two prices", "short", {3999, 4299}, " 现货 "),
             quote("long spec", long_spec, {100}),
             quote("a very long model name that cannot fit into its column at all", "x", {1}),
             quote("a model name that takes both columns when there is no spec", " \t", {1})};
    const auto rows = all_rows();
    frames(rows, 3);
    const float plain = table_row_height(lines[0], widths, kInset);
    EXPECT_GT(table_row_height(lines[1], widths, kInset), plain);
    EXPECT_GT(table_row_height(lines[2], widths, kInset),
              table_row_height(lines[1], widths, kInset));
    // Rows follow each other without gaps and the cursor ends below the last one.
    float total = 0.f;
    for (const QuoteLine& line : lines) total += table_row_height(line, widths, kInset);
    EXPECT_FLOAT_EQ(bottom - top.y, total);

    // A long model name stays on one line inside its column; without a spec it may use
    // the configuration column as well.
    auto glyph_extent = [&](size_t k, float right_limit) {
        // `low` starts high so the first glyph sets it; the returned height spans all glyphs found
        // in the row.
        float right = 0.f, low = 1e9f, high = 0.f;
        for (const auto& g : test::glyphs_in(ImVec2(top.x, row_top(rows, k)),
                                             ImVec2(right_limit, row_top(rows, k + 1)))) {
            right = std::max(right, g.max.x);
            low = std::min(low, g.min.y);
            high = std::max(high, g.max.y);
        }
        return std::make_tuple(right, high - low);
    };
    // The search reaches half an inset past the name column, so a name spilling over its edge
    // would be caught by the next check.
    const auto [cut_right, cut_height] = glyph_extent(3, x1() + kInset / 2);
    EXPECT_LE(cut_right, x1());
    // Less than one and a half text sizes tall means the name stayed on a single line.
    EXPECT_LT(cut_height, kViewTextSize * 1.5f);
    const auto [wide_right, wide_height] = glyph_extent(4, x2());
    EXPECT_GT(wide_right, x1());
    EXPECT_LE(wide_right, x2());
    EXPECT_LT(wide_height, kViewTextSize * 1.5f);
}

TEST_F(TableRowsTest, ElidedNamesEndInAnEllipsisAndFit) {
    driver.frame([&] {
        const std::string name = "ThinkPad X1 Carbon Gen 11 i7-1365U 32G 1T 2.8K OLED";
        const std::string cut = kit::elide_to_width(name, kViewTextSize, 120.f);
        EXPECT_TRUE(cut.ends_with("…"));
        EXPECT_LE(kit::text_size(cut, kViewTextSize).x, 120.f);
        EXPECT_EQ(cut.substr(0, 8), name.substr(0, 8));
        EXPECT_EQ(kit::elide_to_width("short", kViewTextSize, 120.f), "short");
        // Three bytes is the UTF-8 length of the first CJK character, so at least one character is
        // kept before the ellipsis.
        EXPECT_EQ(kit::elide_to_width("联想小新笔记本电脑", kViewTextSize, 40.f).substr(0, 3),
                  "联");
    });
}

// [SECTION] Right-click copy

TEST_F(TableRowsTest, RightClickCopiesTheRowUnderThePointer) {
    // Padding around name and spec is trimmed in the copy; a spec of two blanks counts as none,
    // giving one tab.
    lines = {quote(" ThinkPad E14 ", " i5/16G/512G ", {3999, 4299}, "现货"),
             quote("E15", "  ", {5000}), quote("E16", "x", {1})};
    const auto rows = all_rows();
    frames(rows, 2);
    struct Case {
        const char* what;
        float y;
        std::vector<std::string> copied;
        std::string status;
    };
    // The bottom of the last row, used for the click that hits no row.
    const float end = row_top(rows, 3);
    const Case cases[] = {
        {"three cells",
         row_mid(rows, 0),
         {"ThinkPad E14\ti5/16G/512G\t¥3999 ¥4299 现货"},
         "已复制当前行到剪贴板"},
        {"no spec: one tab", row_mid(rows, 1), {"E15\t¥5000"}, "已复制当前行到剪贴板"},
        {"shared edge: the first row",
         row_top(rows, 1),
         {"ThinkPad E14\ti5/16G/512G\t¥3999 ¥4299 现货"},
         "已复制当前行到剪贴板"},
        {"below the last row", end + 5.f, {}, "earlier status"},
    };
    for (const Case& c : cases) {
        driver.services().clipboard_texts.clear();
        // Reset before each case so the miss case can show the status left untouched.
        app->status = "earlier status";
        right_click(ImVec2(x1() + 5.f, c.y), rows);
        EXPECT_EQ(driver.services().clipboard_texts, c.copied) << c.what;
        EXPECT_EQ(app->status, c.status) << c.what;
    }

    // The fake clipboard now refuses; its message is wrapped into the status text.
    driver.services().clipboard_error = "the clipboard is held by another program";
    right_click(ImVec2(x1() + 5.f, row_mid(rows, 2)), rows);
    EXPECT_EQ(app->status, "复制失败: 写入剪贴板失败: the clipboard is held by another program");
}

TEST_F(TableRowsTest, RightClickAboveTheAreaCopiesARowScrolledOutOfView) {
    for (int i = 0; i < 60; ++i) lines.push_back(quote("row " + std::to_string(i), "x", {i}));
    const auto rows = all_rows();
    // A short area scrolled to the current hit near the end: the first rows lie above it,
    // where the table's header band would be.
    for (int i = 0; i < 3; ++i) draw(rows, "", size_t{50}, true, 200.f);
    ASSERT_GT(visible_min.y, top.y + 100.f);
    const float mid50 = row_mid(rows, 50);
    EXPECT_NEAR(mid50, (visible_min.y + visible_max.y) / 2, 2.f);

    // Ten pixels above the visible area; the loop finds the row whose span holds that y by
    // stepping while the next row still starts above it.
    const float y = visible_min.y - 10.f;
    size_t under = 0;
    while (row_top(rows, under + 1) < y) ++under;
    right_click(ImVec2(x1() + 5.f, y), rows, "", 200.f);
    ASSERT_EQ(driver.services().clipboard_texts.size(), 1u);
    EXPECT_EQ(driver.services().clipboard_texts[0],
              "row " + std::to_string(under) + "\tx\t¥" + std::to_string(under));
}

// [SECTION] Height cache

TEST_F(TableRowsTest, CachedHeightsMatchTheDirectMeasureAndFollowChanges) {
    // A long spec, several prices with a note, and an empty spec give three different heights.
    lines = {quote("a", std::string(300, 's'), {1}), quote("b", "short", {1, 2, 3}, "note"),
             quote("c", "", {1})};
    auto check = [&] {
        const auto rows = all_rows();
        // The app's cached heights must equal a fresh measure for every row, in row order.
        const std::vector<float> cached = table_row_heights(*app, rows, widths, kInset);
        ASSERT_EQ(cached.size(), rows.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(cached[k], table_row_height(lines[k], widths, kInset)) << k;
        }
    };
    driver.frame([&] { check(); });
    // Narrower columns: the long configuration wraps onto more lines.
    const float before = table_row_heights(*app, all_rows(), widths, kInset)[0];
    // A 160-pixel spec column makes the 300 's' characters wrap onto more lines, so row 0 must
    // grow.
    widths.spec = 160.f;
    driver.frame([&] { check(); });
    EXPECT_GT(table_row_heights(*app, all_rows(), widths, kInset)[0], before);
    // Another page in the same slots.
    lines[0] = quote("a", "short", {1});
    lines[2] = quote("c", std::string(300, 's'), {1});
    // Same slots, new texts: the check expects the cached heights to follow once page_serial is
    // raised.
    ++app->page_serial;
    driver.frame([&] { check(); });
    // Filtered rows keep their lines' heights.
    driver.frame([&] {
        const auto some = rows_of({2});
        EXPECT_EQ(table_row_heights(*app, some, widths, kInset)[0],
                  table_row_height(lines[2], widths, kInset));
    });
}

}  // namespace
}  // namespace trelvo
