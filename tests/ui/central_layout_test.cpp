// The central area: the quick-navigation grid, the text view's line list, the column
// rule, the scroll request, and the cached derivations against the plain ones.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "paint_probe.h"
#include "support/ui_driver.h"
#include "ui/central_data.h"
#include "ui/frame_update.h"
#include "ui/kit/kit_testing.h"
#include "ui/quote_text.h"

namespace trelvo {
namespace {

using test::show_page;
using test::UiDriver;

// All pages built here share a fixed title, URL and Text kind; only the lines and the optional
// text vary.
QuotePage make_page(std::vector<QuoteLine> lines, std::string text = "") {
    QuotePage page;
    page.title = "报价";
    page.url = "http://127.0.0.1:9/p";
    page.kind = CategoryKind::Text;
    page.text = std::move(text);
    page.lines = std::move(lines);
    return page;
}

TEST(QuickNavigation, TenTilesInRowsOfThreeStartTheirCategory) {
    UiDriver driver;
    auto app = driver.make_app();
    driver.frames(*app, 2);
    std::vector<kit::RecordedItem> tiles;
    // Tiles are picked out of the items recorded in the last frame by their id.
    for (const auto& item : kit::recorded_items()) {
        if (item.id == "nav_tile") tiles.push_back(item);
    }
    ASSERT_EQ(tiles.size(), 10u);
    const kit::Vec2 origin = tiles[0].min;
    for (size_t i = 0; i < tiles.size(); ++i) {
        // Tile i sits at column i % 3 and row i / 3 on a 240 by 64 tile, with gaps of 20 and 16.
        // Tile 4 is at column 1, row 1, offset (260, 80) from tile 0.
        EXPECT_FLOAT_EQ(tiles[i].min.x - origin.x, static_cast<float>(i % 3) * (240 + 20)) << i;
        EXPECT_FLOAT_EQ(tiles[i].min.y - origin.y, static_cast<float>(i / 3) * (64 + 16)) << i;
        EXPECT_FLOAT_EQ(tiles[i].max.x - tiles[i].min.x, 240.f);
        EXPECT_FLOAT_EQ(tiles[i].max.y - tiles[i].min.y, 64.f);
    }
    // These are the first, a middle and the last tile. Clicking each centre must queue a
    // category-page job with that category's name and select its index.
    for (size_t i : {0u, 4u, 9u}) {
        const ImVec2 centre((tiles[i].min.x + tiles[i].max.x) / 2,
                            (tiles[i].min.y + tiles[i].max.y) / 2);
        driver.click(*app, centre);
        ASSERT_FALSE(driver.services().inputs_of(JobKind::CategoryPage).empty());
        // back() is the newest input, so jobs queued by earlier clicks cannot hide a missing one.
        EXPECT_EQ(driver.services().inputs_of(JobKind::CategoryPage).back(),
                  app->categories[i].name);
        EXPECT_EQ(app->selected_category, i);
    }
}

TEST(TextViewLines, SkipBlankLinesAndStopAtTheMarker) {
    struct Want {
        size_t source;
        std::string text;
    };
    struct Case {
        std::string text;
        std::vector<Want> want;
    };
    // position counts kept lines, while source_index is the line's number in the source. In the
    // first case the blank second line is skipped, so "b" keeps index 2, and the spaces, U+3000
    // and the "\r" after "a" are trimmed. The "=== end" line, and a line containing "=>>", end the
    // list without being listed. A lone "\r" inside a line is kept, since only "\n" splits lines.
    const std::vector<Case> cases = {
        {"a\r\n\n  b \u3000\nc\n", {{0, "a"}, {2, "b"}, {3, "c"}}},
        {"a\n\nb\n=== end\nc\n", {{0, "a"}, {2, "b"}}},
        {"a\nx =>> y\nc", {{0, "a"}}},
        {"\n \n===\nc\n", {}},
        {" \n\t", {}},
        {"", {}},
        {"a\rb\nc", {{0, "a\rb"}, {1, "c"}}},
    };
    for (const auto& c : cases) {
        const auto lines = text_view_lines(c.text);
        ASSERT_EQ(lines.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].position, i);
            EXPECT_EQ(lines[i].source_index, c.want[i].source) << c.text;
            EXPECT_EQ(lines[i].text, c.want[i].text) << c.text;
        }
    }
}

TEST(ColumnWidths, FollowTheRule) {
    // The header widths are shared by every case; each case sets the name, spec, lone name and
    // price measures and the area width.
    ColumnMeasures base;
    base.header_name = 20;
    base.header_spec = 20;
    base.header_price = 60;
    struct Case {
        const char* name;
        float n, s, n0, p, w;
        ColumnWidths want;
    };
    // Mostly the three widths fill the area exactly: 110+120+770 = 1000. Only when the minimums
    // exceed the area do they overflow it, as with 110+120+80 = 310 in the 300-wide case. The
    // widest spec, 300, becomes 321: both 10-point insets plus one point of slack.
    const std::vector<Case> cases = {
        {"short texts", 30, 40, 0, 50, 1000, {110, 120, 770}},
        {"wide name", 150, 40, 0, 50, 1000, {166, 120, 714}},
        {"spec wider than the room", 30, 2000, 0, 50, 1000, {110, 810, 80}},
        {"long name without spec widens the configuration column",
         30,
         40,
         500,
         50,
         1000,
         {110, 406, 484}},
        {"lone name wider than the room", 30, 40, 5000, 50, 1000, {110, 810, 80}},
        {"long note raises the price minimum to at most 200",
         30,
         2000,
         0,
         300,
         1000,
         {110, 690, 200}},
        {"price minimum below 200", 30, 2000, 0, 150, 1000, {110, 724, 166}},
        {"wide area: price takes the rest", 30, 40, 0, 300, 2000, {110, 120, 1770}},
        {"narrow area overflows", 30, 40, 0, 50, 300, {110, 120, 80}},
        {"widest spec: both insets, 1 slack", 30, 300, 0, 50, 1000, {110, 321, 569}},
    };
    for (const auto& c : cases) {
        ColumnMeasures m = base;
        m.name = c.n;
        m.spec = c.s;
        m.lone_name = c.n0;
        m.price = c.p;
        // The third argument is the inset that the widest-spec case counts on both sides of a
        // column.
        const ColumnWidths w = column_widths(m, c.w, 10.f);
        EXPECT_FLOAT_EQ(w.name, c.want.name) << c.name;
        EXPECT_FLOAT_EQ(w.spec, c.want.spec) << c.name;
        EXPECT_FLOAT_EQ(w.price, c.want.price) << c.name;
    }
}

TEST(ColumnWidths, MeasureTrimmedNamesSpecsAndEveryPricePiece) {
    // The second line's spec is only a space and U+3000, so it is empty once trimmed. That line's
    // name therefore counts toward lone_name and not toward name.
    const std::vector<QuoteLine> lines = {
        QuoteLine{" abc ", "  defgh ", {1}, ""},
        QuoteLine{"abcdefghij", " \u3000", {123456}, "note text"},
        QuoteLine{"ab", "d", {1, 22}, ""},
    };
    // One point per byte, so the expectations read as byte counts.
    const ColumnMeasures m =
        measure_columns(lines, [](std::string_view t) { return static_cast<float>(t.size()); });
    EXPECT_FLOAT_EQ(m.name, 3);        // "abc"
    EXPECT_FLOAT_EQ(m.spec, 5);        // "defgh"
    EXPECT_FLOAT_EQ(m.lone_name, 10);  // "abcdefghij"
    // The widest price piece comes from the second line: its price with the yen sign and its note,
    // measured as one string.
    EXPECT_FLOAT_EQ(m.price, std::string("¥123456 note text").size());
    EXPECT_FLOAT_EQ(m.header_price, std::string(kHeaderPrice).size());
}

class PageViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One frame is drawn before any test shows its page.
        app = driver.make_app();
        driver.frame(*app);
    }
    UiDriver driver;
    std::unique_ptr<QueryApp> app;
};

TEST_F(PageViewTest, ColumnsAreMeasuredOverAllLinesWhateverTheFilterShows) {
    // The long name must push the name column past 110, the width a 30-point name gets in the rule
    // cases.
    show_page(*app,
              make_page({QuoteLine{"ThinkPad X1 Carbon Gen 11", "i7-1365U 32G 1T", {12999}, ""},
                         QuoteLine{"a", "b", {1}, "一条很长很长很长的备注文字"}}));
    driver.frames(*app, 3);
    const ColumnWidths all = app->central_cache->last_widths();
    EXPECT_GT(all.name, 110.f);

    // The filter on "b" hides the first line, yet the widths must stay those measured over all
    // lines.
    app->search.text = "b";
    app->search.filter_hits_only = true;
    driver.frames(*app, 2);
    const ColumnWidths filtered = app->central_cache->last_widths();
    EXPECT_FLOAT_EQ(filtered.name, all.name);
    EXPECT_FLOAT_EQ(filtered.spec, all.spec);
    EXPECT_FLOAT_EQ(filtered.price, all.price);

    // The cached widths are what measuring afresh gives.
    float expected_name = 0.f;
    // The widths are measured afresh inside a driver frame, with the same measurer the app uses,
    // and compared with the cached name width.
    driver.frame([&] {
        const ColumnMeasures m = measure_columns(app->current_page->lines, table_text_width);
        expected_name = column_widths(m, 1000.f, 10.f).name;
    });
    EXPECT_FLOAT_EQ(all.name, expected_name);
}

TEST_F(PageViewTest, NoMatchMessageRetiresTheScrollRequestInTheTableOnly) {
    show_page(*app, make_page({QuoteLine{"apple", "one", {1}, ""}}, "apple\n"));
    app->search.text = "zzz";
    app->search.filter_hits_only = true;
    driver.frame(*app);
    // The request is set only after the frame that takes the new query, so it is the next frame
    // that must retire it.
    app->search.scroll_to_hit = true;
    driver.frame(*app);
    EXPECT_FALSE(app->search.scroll_to_hit) << "table: the no-match message retires it";

    app->view_mode = ViewMode::Text;
    app->search.scroll_to_hit = true;
    // After two frames in text view with no match, the request is still set.
    driver.frames(*app, 2);
    EXPECT_TRUE(app->search.scroll_to_hit) << "text view: nothing honours it";
}

TEST_F(PageViewTest, ScrollRequestWaitsWhileTheFilterIsOn) {
    // Both views must behave alike. A request waits while the filter is on and is honoured in the
    // first frame after it goes off.
    for (ViewMode mode : {ViewMode::Table, ViewMode::Text}) {
        show_page(*app, make_page({QuoteLine{"apple", "one", {1}, ""},
                                   QuoteLine{"apple", "two", {2}, ""}},
                                  "apple one\napple two\n"));
        app->view_mode = mode;
        app->search.filter_hits_only = true;
        app->search.text = "apple";
        driver.frame(*app);
        EXPECT_FALSE(app->search.scroll_to_hit)
            << "a new query with the filter on asks for no scroll";
        app->search.scroll_to_hit = true;
        driver.frames(*app, 3);
        EXPECT_TRUE(app->search.scroll_to_hit) << "waits while the filter is on";
        app->search.filter_hits_only = false;
        driver.frame(*app);
        EXPECT_FALSE(app->search.scroll_to_hit) << "honoured once the filter is off";
    }
}

// `want`: the hits of the query, the same lines in both views on these pages.
TEST(CentralCache, GivesTheHitsAndRowsOfTheQuery) {
    UiDriver driver;
    auto app = driver.make_app();
    CentralCache cache;
    // Checks the cache against the plain derivations: the synced page, its text lines against
    // text_view_lines, and for a non-empty query both views' hits against want and the row lists
    // in filtered or full form.
    const auto check = [&](const std::string& query, bool filter, std::vector<size_t> want) {
        const auto page = cache.sync(*app);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->lines.size(), app->current_page->lines.size());
        const auto plain_lines = text_view_lines(app->current_page->text);
        ASSERT_EQ(cache.text_lines().size(), plain_lines.size());
        for (size_t i = 0; i < plain_lines.size(); ++i) {
            EXPECT_EQ(cache.text_lines()[i].text, plain_lines[i].text);
            EXPECT_EQ(cache.text_lines()[i].source_index, plain_lines[i].source_index);
        }
        if (query.empty()) return;
        const auto& table = cache.table_hits(query);
        EXPECT_EQ(table, want) << query;
        EXPECT_EQ(cache.text_hits(query), want) << query;
        const auto& rows = cache.table_rows(query, filter);
        // Filtered rows are the hit lines only. Unfiltered rows are every line in order, with row
        // i pointing at line i.
        ASSERT_EQ(rows.size(), filter ? table.size() : app->current_page->lines.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const size_t want = filter ? table[i] : i;
            EXPECT_EQ(rows[i].line_index, want);
            EXPECT_EQ(rows[i].line->name, app->current_page->lines[want].name);
        }
        EXPECT_EQ(cache.text_rows(query, filter).size(),
                  filter ? want.size() : plain_lines.size());
    };

    show_page(*app,
              make_page({QuoteLine{"ΟΔΥΣΣΕΥΣ", "", {1}, ""}, QuoteLine{"Märklin", "a", {2}, ""},
                         QuoteLine{"x", "y", {3}, "现货"}},
                        "ΟΔΥΣΣΕΥΣ\nMärklin a\nx y 现货\n"));
    // Matching ignores case beyond ASCII: lower-case Greek with a final sigma finds the upper-case
    // name, and "MÄR" finds "Märklin".
    check("οδυσσευς", false, {0});
    check("MÄR", true, {1});
    check("MÄR", false, {1});
    check("现货", true, {2});
    // Same sizes, new serial: nothing of the old page may show.
    show_page(*app,
              make_page({QuoteLine{"odysseus", "", {1}, ""}, QuoteLine{"marklin", "b", {2}, ""},
                         QuoteLine{"z", "w", {4}, "期货"}},
                        "odysseus\nmarklin b\nz w 期货\n"));
    // The new page has the same line count and layout, so "现货" no longer hitting shows the cache
    // did not keep the old hits by size.
    check("现货", true, {});
    check("期货", true, {2});
    check("mar", false, {1});
    // A page replaced in place without a new serial is still noticed by its fields.
    app->current_page = make_page({QuoteLine{"only", "one", {5}, ""}}, "only one\n");
    check("one", true, {0});
    app->current_page.reset();
    // With no current page, sync returns an empty value.
    EXPECT_FALSE(cache.sync(*app));
}

TEST(CentralCache, MeasuresAgainWhenTheMeasurerChanges) {
    UiDriver driver;
    auto app = driver.make_app();
    show_page(*app, make_page({QuoteLine{std::string(200, 'n'), "s", {1}, ""}}));
    CentralCache cache;
    cache.sync(*app);
    const auto narrow = [](std::string_view t) { return static_cast<float>(t.size()); };
    const auto wide = [](std::string_view t) { return 2.f * static_cast<float>(t.size()); };
    // widths takes the area width, the inset, a generation and the measurer. A 200-byte name at
    // one point per byte gives 200 + 16 = 216.
    EXPECT_FLOAT_EQ(cache.widths(1000, 10, 1, narrow).name, 216);
    // The measurer doubled but the generation did not, so the cached 216 is returned.
    EXPECT_FLOAT_EQ(cache.widths(1000, 10, 1, wide).name, 216) << "same generation: kept";
    // Generation 2 triggers a new measurement: 400 + 16 = 416.
    EXPECT_FLOAT_EQ(cache.widths(1000, 10, 2, wide).name, 416) << "new generation: measured again";
    show_page(*app, make_page({QuoteLine{std::string(10, 'n'), "s", {1}, ""}}));
    cache.sync(*app);
    // A new page is measured again at the same generation. Its 10-byte name measures 20, below the
    // 110 floor, so the column is 110.
    EXPECT_FLOAT_EQ(cache.widths(1000, 10, 2, wide).name, 110) << "new page: measured again";
}

}  // namespace
}  // namespace trelvo

namespace trelvo {
namespace {

// Right edge of the solid, untextured paint of exactly `colour` in the last frame.
std::optional<float> right_edge_of(ImU32 colour) {
    std::optional<float> right;
    for (const auto& t : test::painted_triangles()) {
        if (t.solid && !t.glyph && t.color == colour)
            right = std::max(right.value_or(t.max.x), t.max.x);
    }
    return right;
}

// The header band, the rows and the hover outline end at one x, and that x is where the
// scroll area's visible content ends: the full width without a bar, short of the bar and
// its gap with one.
TEST(TableBand, RowsOutlinesAndBandEndTogetherWithOrWithoutAScrollBar) {
    const ImU32 band = IM_COL32(240, 242, 245, 255);
    const ImU32 hover_outline = IM_COL32(64, 158, 255, 255);
    // Two lines fit without a scroll bar, while 80 lines need one, as the ScrollbarY check
    // confirms.
    for (const int count : {2, 80}) {
        UiDriver driver;
        auto app = driver.make_app();
        std::vector<QuoteLine> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back(QuoteLine{"型号" + std::to_string(i), "配置", {1000 + i}, ""});
        show_page(*app, make_page(lines));
        driver.frames(*app, 3);
        ImGuiWindow* area = nullptr;
        // The table's scroll area is found among the active windows by the name fragment
        // "quote_table_scroll".
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (window->Active &&
                std::string(window->Name).find("quote_table_scroll") != std::string::npos)
                area = window;
        }
        ASSERT_TRUE(area) << count;
        EXPECT_EQ(area->ScrollbarY, count == 80) << count;
        // Hover the first row for its outline.
        driver.move_mouse(ImVec2(area->Pos.x + 40.f, area->Pos.y + 10.f));
        driver.frames(*app, 2);
        const auto band_right = right_edge_of(band);
        const auto outline_right = right_edge_of(hover_outline);
        ASSERT_TRUE(band_right && outline_right) << count;
        const ColumnWidths w = app->central_cache->last_widths();
        // Rows start at the area's left edge, so their right edge is that edge plus the three
        // column widths.
        const float rows_right = area->Pos.x + w.name + w.spec + w.price;
        EXPECT_NEAR(*band_right, rows_right, 0.5f) << count;
        EXPECT_NEAR(*outline_right, rows_right, 1.f) << count;
        // The visible content's right edge: the bar and the gap before it stay free.
        const float content_right =
            area->ScrollbarY ? area->InnerRect.Max.x - 4.f : area->InnerRect.Max.x;
        EXPECT_NEAR(rows_right, content_right, 0.5f) << count;
    }
}

}  // namespace
}  // namespace trelvo
