// The look in headless frames: the light base style and the text colours derived from it,
// spaces of exactly the points asked, outlines on whole pixels, the scroll bar's gap, the
// centred search row, the widest configuration on one line and the table's scroll area
// ending inside the panel.
// [SECTION] Colours
// [SECTION] Spacing
// [SECTION] Outlines and the scroll bar's gap
// [SECTION] Page views
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "paint_probe.h"
#include "support/ui_driver.h"
#include "ui/central_data.h"
#include "ui/central_views.h"
#include "ui/frame_update.h"
#include "ui/left_panel.h"

namespace trelvo {
namespace {

using test::show_page;
using test::UiDriver;

// [SECTION] Colours

float linear(float c) {
    // Converts an sRGB channel in 0..1 to linear light: it divides by 12.92 below 0.04045 and uses
    // the 2.4 power curve above, as relative luminance requires.
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Contrast ratio of two colours from their relative luminances, with red, green and blue weighted
// 0.2126, 0.7152 and 0.0722, then (lighter + 0.05) / (darker + 0.05). Black on white gives 1.05 /
// 0.05 = 21 and equal colours give 1. Alpha is read but ignored, which is why the backgrounds are
// checked to be opaque first.
float contrast(ImU32 a, ImU32 b) {
    auto lum = [](ImU32 c) {
        const ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
        return 0.2126f * linear(v.x) + 0.7152f * linear(v.y) + 0.0722f * linear(v.z);
    };
    const float la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

TEST(Look, LightOpaqueBaseWithReadableDerivedTextColours) {
    UiDriver driver;
    auto app = driver.make_app();  // start-up sets the look
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both backgrounds must be fully opaque, so the contrast measured against the style colour is
    // the contrast actually seen.
    EXPECT_EQ(style.Colors[ImGuiCol_WindowBg].w, 1.f);
    EXPECT_EQ(style.Colors[ImGuiCol_PopupBg].w, 1.f);
    const ImU32 background = ImGui::GetColorU32(ImGuiCol_WindowBg);
    const ImVec4 bg = style.Colors[ImGuiCol_WindowBg];
    // A channel sum above 2.4 means the average channel is above 0.8 on the 0..1 scale.
    EXPECT_GT(bg.x + bg.y + bg.z, 2.4f) << "a light background";

    EXPECT_GE(contrast(kit::im_color(kit::text_color()), background), 4.5f);
    EXPECT_GE(contrast(kit::im_color(kit::strong_text_color()), background),
              contrast(kit::im_color(kit::text_color()), background))
        << "strong text stands out at least as much as body text";
    EXPECT_GE(contrast(kit::im_color(kit::weak_text_color()), background), 4.5f);
    // Weak text must pass the same 4.5 threshold yet still score strictly below body text.
    EXPECT_LT(contrast(kit::im_color(kit::weak_text_color()), background),
              contrast(kit::im_color(kit::text_color()), background))
        << "weak text is dimmed";
    EXPECT_GE(contrast(kit::im_color(kit::hyperlink_color()), background), 4.5f);
    EXPECT_NE(kit::im_color(kit::hyperlink_color()), kit::im_color(kit::text_color()))
        << "a link looks like a link";

    // Texts drawn without a colour of their own take these; the header's subtitle is
    // strong and its glyphs must read on the header.
    driver.frames(*app, 2);
    const auto subtitle = driver.find_item("快速查询系统");
    ASSERT_TRUE(subtitle);
    // Checks the glyph triangles actually painted inside the subtitle's rectangle rather than a
    // style colour, so a colour pushed at draw time is caught too.
    const auto glyphs = test::glyphs_in(kit::im_vec2(subtitle->min), kit::im_vec2(subtitle->max));
    ASSERT_FALSE(glyphs.empty());
    for (const auto& glyph : glyphs) {
        EXPECT_GE(contrast(glyph.color, background), 4.5f);
    }
}

TEST(Look, TextOnTheFilledButtonsReadsOnTheirFill) {
    UiDriver driver;
    auto app = driver.make_app();
    app->verify.url = "http://127.0.0.1:9/yanzheng/index.php";
    QuotePage page;
    page.url = "http://127.0.0.1:9/sj-price";
    app->current_page = page;
    // Puts the pointer outside the window so no button is hovered, and the fill read below is each
    // button's resting fill.
    driver.move_mouse(ImVec2(-100, -100));
    driver.frames(*app, 3);
    for (const char* label : {"🌐 打开验证页", "已完成验证，重试", "🌐 查看原始网页"}) {
        const auto button = driver.find_item(label);
        ASSERT_TRUE(button) << label;
        // Samples 3 points in from the left edge at mid-height, past the outline. The last solid,
        // untextured triangle there is taken as the button's fill.
        const auto fill =
            test::top_color_at(ImVec2(button->min.x + 3, (button->min.y + button->max.y) / 2));
        ASSERT_TRUE(fill) << label;
        // Inside the outline, which is drawn from the atlas too.
        const auto glyphs = test::glyphs_in(ImVec2(button->min.x + 3, button->min.y + 3),
                                            ImVec2(button->max.x - 3, button->max.y - 3));
        ASSERT_FALSE(glyphs.empty()) << label;
        for (const auto& glyph : glyphs) {
            EXPECT_GE(contrast(glyph.color, *fill), 4.5f) << label;
        }
    }
}

// [SECTION] Spacing

TEST(Look, ASpaceAdvancesByExactlyThePointsAsked) {
    UiDriver driver;
    // Only the look is applied, with no app, so the measured gaps come from the look's own
    // spacing.
    kit::apply_look();
    // Zero is included: a zero space must not move the cursor either.
    for (float points : {0.f, 2.f, 8.f, 26.f}) {
        float before = 0.f, after = 0.f, next_top = 0.f;
        driver.frame([&] {
            kit::central_panel([&] {
                kit::label("上");
                before = kit::cursor_screen_pos().y;
                kit::add_space(points);
                after = kit::cursor_screen_pos().y;
                kit::label("下");
                next_top = ImGui::GetItemRectMin().y;
            });
        });
        EXPECT_FLOAT_EQ(after - before, points);
        // The next label's rectangle starts exactly where the space left the cursor, so no item
        // spacing is added after a space.
        EXPECT_FLOAT_EQ(next_top, before + points) << "the next item starts right there";
    }
}

TEST(Look, ASpaceAtTheEndOfAScrollAreaCountsAsContent) {
    UiDriver driver;
    kit::apply_look();
    float with_space = 0.f, without = 0.f;
    for (float* height : {&without, &with_space}) {
        // The same body runs once without and once with a trailing space. The two areas have
        // distinct ids so each keeps its own size.
        const bool space = height == &with_space;
        auto body = [&] {
            kit::central_panel([&] {
                kit::vertical_scroll_area(space ? "spaced" : "plain", 400.f, [&] {
                    kit::allocate("block", kit::Vec2(50, 30));
                    if (space) kit::add_space(8.f);
                    *height = ImGui::GetWindowHeight();
                });
            });
        };
        driver.frame(body);
        // The height is taken from the second frame, after the area has had a frame to size itself
        // to the content measured in the first.
        driver.frame(body);
    }
    // For example, 14 = the 6-point gap after the 30-point block plus the 8-point space, which
    // therefore counts towards the area's height.
    EXPECT_FLOAT_EQ(with_space - without, 6.f + 8.f) << "the item's gap, then the space";
}

TEST(Look, CategoryCardsStandTheSpacingAndTwoPointsApart) {
    UiDriver driver;
    auto app = driver.make_app();
    driver.frames(*app, 2);
    std::vector<float> tops;
    for (const auto& category : app->categories) {
        const auto card =
            driver.find_item(std::string(category_icon(category.name)) + "  " + category.name);
        ASSERT_TRUE(card) << category.name;
        tops.push_back(card->min.y);
    }
    for (size_t i = 1; i < tops.size(); ++i) {
        // 38 points from one card's top to the next: the 30-point card, the 6-point item spacing
        // and 2 more.
        EXPECT_FLOAT_EQ(tops[i] - tops[i - 1], 30.f + 6.f + 2.f);
    }
}

// [SECTION] Outlines and the scroll bar's gap

TEST(Look, OutlinesLieOnWholePixelsInsideTheirRectangle) {
    UiDriver driver;
    const kit::Color outline = kit::rgb(228, 231, 237);
    const ImU32 color = kit::im_color(outline);
    struct Case {
        kit::Vec2 min, max;
        float width;
        ImVec2 want_min, want_max;  // the stroke's outer edges
        float want_inner;           // how far in its inner edge lies
    };
    const Case cases[] = {
        {{100.3f, 100.6f}, {140.2f, 130.4f}, 1.f, {100, 101}, {140, 130}, 1.f},
        {{100.f, 100.f}, {140.f, 130.f}, 2.f, {100, 100}, {140, 130}, 2.f},
    };
    // Plain quads instead of feathered ones, so the stroke's extent reads back exactly.
    ImGui::GetStyle().AntiAliasedLines = false;
    for (const Case& c : cases) {
        driver.frame([&] {
            kit::central_panel([&] {
                kit::paint_rect_stroke(kit::painter(), c.min, c.max, 0.f, c.width, outline);
            });
        });
        // Bounds start at ±1e9, so the first matching triangle sets them. If no triangle has the
        // outline colour, the checks below fail.
        ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        float left_inner = 1e9f;
        for (const auto& t : test::painted_triangles()) {
            if (t.color != color) continue;
            lo = ImVec2(std::min(lo.x, t.min.x), std::min(lo.y, t.min.y));
            hi = ImVec2(std::max(hi.x, t.max.x), std::max(hi.y, t.max.y));
            // Triangles under 3 pixels wide belong to the vertical sides. The smallest right edge
            // among them is the left side's inner edge, since the right side's lies near 140.
            if (t.max.x - t.min.x < 3.f) left_inner = std::min(left_inner, t.max.x);
        }
        // ImGui's un-feathered rectangle runs 0.01 pixel short vertically.
        EXPECT_NEAR(lo.x, c.want_min.x, 0.02f);
        EXPECT_NEAR(lo.y, c.want_min.y, 0.02f);
        EXPECT_NEAR(hi.x, c.want_max.x, 0.02f);
        EXPECT_NEAR(hi.y, c.want_max.y, 0.02f);
        EXPECT_NEAR(left_inner, c.want_min.x + c.want_inner, 0.02f);
    }
}

TEST(Look, ScrollAreaContentKeepsItsGapToTheScrollBar) {
    UiDriver driver;
    kit::apply_look();
    float outer = 0.f, inner = 0.f;
    auto body = [&] {
        kit::central_panel([&] {
            outer = kit::available_width();
            kit::vertical_scroll_area("tall", 200.f, [&] {
                // Twenty 30-point rows with their gaps are well over 200 points, so the vertical
                // bar is shown.
                for (int i = 0; i < 20; ++i) kit::allocate("row" + std::to_string(i), {50, 30});
                inner = kit::available_width();
            });
        });
    };
    // Three frames let the bar, which depends on content measured in an earlier frame, be present
    // when the inner width is read.
    for (int i = 0; i < 3; ++i) driver.frame(body);
    // 16 = the 12-point bar plus the 4-point gap kept before it.
    EXPECT_FLOAT_EQ(outer - inner, 12.f + 4.f) << "the bar's width and the gap before it";
}

// [SECTION] Page views

QuotePage page_of(std::vector<QuoteLine> lines) {
    // A minimal text page with fixed title, URL and text; the tests vary its quote lines and may
    // overwrite the title.
    QuotePage page;
    page.title = "报价";
    page.url = "http://127.0.0.1:9/p";
    page.kind = CategoryKind::Text;
    page.text = "a\nb\n";
    page.lines = std::move(lines);
    return page;
}

TEST(Look, TheWidestConfigurationStaysOnOneLine) {
    UiDriver driver;
    auto app = driver.make_app();
    const std::vector<QuoteLine> lines = {
        QuoteLine{"T-Nova 14 G5", "U7-155H/32G/1T/2.8K OLED 120Hz", {9999}, ""},
        QuoteLine{"E-Lite 16", "R7", {4999}, ""},
        QuoteLine{"P-Work", "U9-185H/64G/2T/4K 七天到货 含税", {16800}, ""},
    };
    show_page(*app, page_of(lines));
    driver.frames(*app, 3);
    // The column widths the central view used in its last drawn frame, so row heights are computed
    // for the layout actually shown.
    const ColumnWidths widths = app->central_cache->last_widths();
    // The short "R7" row serves as the one-line reference. The longest model and spec rows must
    // come out exactly as high.
    const float one_line = table_row_height(lines[1], widths, 10.f);
    for (const QuoteLine& line : lines) {
        EXPECT_FLOAT_EQ(table_row_height(line, widths, 10.f), one_line) << line.spec;
    }
    EXPECT_FLOAT_EQ(one_line, 19.f + 8.f);
}

TEST(Look, TheTablesLastRowCanBeScrolledFullyIntoView) {
    UiDriver driver;
    auto app = driver.make_app();
    std::vector<QuoteLine> lines;
    // Sixty rows are more than the table area can show, so it must scroll.
    for (int i = 0; i < 60; ++i)
        lines.push_back(QuoteLine{"型号" + std::to_string(i), "配置", {i}, ""});
    show_page(*app, page_of(lines));
    driver.frames(*app, 3);
    ImGuiWindow* area = nullptr;
    ImGuiWindow* panel = ImGui::FindWindowByName("##panel_central");
    // Matched by substring, because the child window's full name contains more than this id.
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string(window->Name).find("quote_table_scroll") != std::string::npos)
            area = window;
    }
    ASSERT_TRUE(area && panel);
    ASSERT_GT(area->ScrollMax.y, 0.f) << "the rows need scrolling";
    EXPECT_LE(area->Pos.y + area->Size.y, panel->ClipRect.Max.y)
        << "the rows' area ends where the panel still shows it";
    // The area's bottom lies exactly 20 points above the panel's bottom edge minus its padding.
    EXPECT_FLOAT_EQ(area->Pos.y + area->Size.y,
                    panel->Pos.y + panel->Size.y - panel->WindowPadding.y - 20.f);
}

TEST(Look, SearchRowItemsAreCentredOnOneLine) {
    UiDriver driver;
    auto app = driver.make_app();
    QuotePage page = page_of({QuoteLine{"a", "b", {1}, ""}});
    page.title = "Thinkpad 深圳报价";
    show_page(*app, std::move(page));
    app->search.text = "a";
    driver.frames(*app, 3);
    std::vector<std::string> labels = {
        "Thinkpad 深圳报价", "表格报价", "文字报价", "🔍", "search_box", "仅命中", "↑", "↓", "清除"};
    std::vector<float> centres;
    for (const auto& label : labels) {
        const auto item = driver.find_item(label);
        ASSERT_TRUE(item) << label;
        centres.push_back((item->min.y + item->max.y) / 2);
    }
    for (size_t i = 1; i < centres.size(); ++i) {
        // Every item's vertical centre lies within 1 point of the title's.
        EXPECT_NEAR(centres[i], centres[0], 1.f) << labels[i];
    }
}

}  // namespace
}  // namespace trelvo
