// The quote table's rows: stripes, hit and hover marks, cells, the scroll to the current
// hit and the right-click copy. Every row is laid out (its rectangle counts for the copy
// and for the area's height) but only rows the area shows are painted; heights come from
// the page's height cache.
#include <algorithm>
#include <string>

#include "common/text.h"
#include "ui/central_views.h"
#include "ui/handoff.h"
#include "ui/quote_text.h"
#include "ui/view_layout.h"

namespace trelvo {

namespace {

// Rows alternate between the even and odd fills by their position k in the shown list, not by line
// index.
constexpr kit::Color kEvenFill = kit::rgb(255, 255, 255);
constexpr kit::Color kOddFill = kit::rgb(252, 252, 252);
constexpr kit::Color kHitFill = kit::rgb(255, 251, 230);
constexpr kit::Color kCurrentFill = kit::rgb(255, 224, 130);
constexpr kit::Color kHoverFill = kit::rgb(235, 243, 255);
constexpr kit::Color kCurrentOutline = kit::rgb(230, 162, 60);
constexpr kit::Color kHoverOutline = kit::rgb(64, 158, 255);
constexpr float kCurrentOutlineWidth = 2.f;
constexpr float kHoverOutlineWidth = 1.5f;

// The row's text on the clipboard: its fields joined by tabs, prices on one line.
std::string row_copy_text(const QuoteLine& line) {
    // Prices are joined with spaces so that the copied row stays on one line. Name " A ", blank
    // spec, prices {100, 200} and note "x" give "A\t¥100 ¥200 x"; a blank spec adds no extra tab.
    std::string prices = price_text(line);
    std::replace(prices.begin(), prices.end(), '\n', ' ');
    const std::string_view name = trim(line.name);
    const std::string_view spec = trim(line.spec);
    std::string out(name);
    out += '\t';
    if (!spec.empty()) {
        out += spec;
        out += '\t';
    }
    return out + prices;
}

// x0 to x3 are the screen x edges: left of the name column, name/spec boundary, spec/price
// boundary, and the right edge.
struct RowGeometry {
    float x0, x1, x2, x3;
    float top, height;
};

void paint_row(const TableRow& row, size_t k, const RowGeometry& g, std::string_view query,
               std::optional<size_t> current_hit, const Palette& palette, float inset,
               kit::Color outline) {
    const QuoteLine& line = *row.line;
    // A row counts as a hit whenever the query is non-blank and its line matches. This is tested
    // again on each painted row, so a row can be marked even when the filter is off.
    const bool hit = !query.empty() && line_matches_query(line, query);
    const bool current = current_hit && *current_hit == row.line_index;
    // The text colour cycles through palette entries 0, 1 and 2 by row position.
    const kit::Color text_color = palette[k % 3];
    const std::string_view spec = trim(line.spec);
    const bool has_spec = !spec.empty();
    const kit::Vec2 rmin(g.x0, g.top), rmax(g.x3, g.top + g.height);
    const bool hovered = kit::pointer_over_visible(rmin, rmax);

    // Later fills override earlier ones: hover beats current, current beats hit, and hit beats the
    // stripe.
    kit::Color fill = k % 2 == 0 ? kEvenFill : kOddFill;
    if (hit) fill = kHitFill;
    if (current) fill = kCurrentFill;
    if (hovered) fill = kHoverFill;

    kit::Painter painter = kit::painter();
    const float bottom = rmax.y;
    auto cell = [&](float left, float right) {
        kit::paint_rect_filled(painter, kit::Vec2(left, g.top), kit::Vec2(right, bottom), 0.f,
                               fill);
        kit::paint_rect_stroke(painter, kit::Vec2(left, g.top), kit::Vec2(right, bottom), 0.f, 1.f,
                               outline);
    };
    // With no spec, the name cell spans both the name and spec columns and no spec cell is drawn.
    const float model_right = has_spec ? g.x1 : g.x2;
    cell(g.x0, model_right);
    if (has_spec) cell(g.x1, g.x2);
    cell(g.x2, g.x3);
    if (current) {
        kit::paint_rect_stroke(painter, rmin, rmax, 0.f, kCurrentOutlineWidth, kCurrentOutline);
    } else if (hovered) {
        kit::paint_rect_stroke(painter, rmin, rmax, 0.f, kHoverOutlineWidth, kHoverOutline);
    }

    // Each content area is centred vertically in the row.
    const float line_h = kit::line_height(kViewTextSize);
    // The name is cut to one line that fits its cell, while spec and price wrap within the cell
    // minus the inset on both sides.
    const std::string name =
        kit::elide_to_width(trim(line.name), kViewTextSize, model_right - g.x0);
    kit::paint_text(painter, kit::Vec2(g.x0, g.top + (g.height - line_h) / 2), kit::Anchor::LeftTop,
                    name, kViewTextSize, text_color);
    auto wrapped = [&](std::string_view text, float left, float width) {
        const float wrap = width - 2 * inset;
        const float text_h = kit::wrapped_text_height(text, kViewTextSize, wrap);
        kit::paint_wrapped_text(painter, kit::Vec2(left + inset, g.top + (g.height - text_h) / 2),
                                text, kViewTextSize, wrap, text_color);
    };
    if (has_spec) wrapped(spec, g.x1, g.x2 - g.x1);
    wrapped(price_text(line), g.x2, g.x3 - g.x2);
}

}  // namespace

void quote_table_rows(QueryApp& app, const ColumnWidths& widths, const std::vector<TableRow>& rows,
                      std::string_view query, std::optional<size_t> current_hit,
                      const Palette& palette, float cell_inset, kit::Color cell_outline,
                      bool scroll_now, std::string& status) {
    const kit::Vec2 start = kit::cursor_screen_pos();
    RowGeometry g{};
    g.x0 = start.x;
    g.x1 = g.x0 + widths.name;
    g.x2 = g.x1 + widths.spec;
    g.x3 = g.x2 + widths.price;
    kit::Vec2 visible_min, visible_max;
    kit::visible_rect(&visible_min, &visible_max);

    // There is one height per row, in the same order as rows, and the heights are shared with the
    // right-click search below.
    const std::vector<float> heights = table_row_heights(app, rows, widths, cell_inset);
    std::optional<std::pair<kit::Vec2, kit::Vec2>> scroll_target;
    float y = start.y;
    for (size_t k = 0; k < rows.size(); ++k) {
        g.top = y;
        g.height = heights[k];
        // A row is painted only when its span overlaps the visible rectangle vertically; rows
        // outside it still advance y.
        if (y + g.height >= visible_min.y && y <= visible_max.y) {
            paint_row(rows[k], k, g, query, current_hit, palette, cell_inset, cell_outline);
        }
        // If several rows carry the current line index, the last one becomes the scroll target.
        if (scroll_now && current_hit && *current_hit == rows[k].line_index) {
            scroll_target.emplace(kit::Vec2(g.x0, y), kit::Vec2(g.x3, y + g.height));
        }
        y += g.height;
    }
    // The space reserved covers every row, so the scroll area's height and scroll range stay
    // correct with painting culled.
    kit::reserve(kit::Vec2(g.x3 - g.x0, y - start.y));
    if (scroll_target) kit::scroll_to_rect_centered(scroll_target->first, scroll_target->second);

    // Full rectangles count, rows scrolled out of view included; edges belong to the first
    // row that has them.
    const std::optional<kit::Vec2> release = kit::secondary_release_position();
    // A release left or right of the columns copies nothing.
    if (!release || release->x < g.x0 || release->x > g.x3) return;
    float top = start.y;
    for (size_t k = 0; k < rows.size(); ++k) {
        const float bottom = top + heights[k];
        // The first row whose span holds the release point is copied, and the status line reports
        // the outcome. No later row is checked.
        if (release->y >= top && release->y <= bottom) {
            std::optional<std::string> error =
                app.services->set_clipboard_text(row_copy_text(*rows[k].line));
            if (error) error = "写入剪贴板失败: " + *error;
            status = clipboard_status_text(error, "已复制当前行到剪贴板");
            return;
        }
        top = bottom;
    }
}

}  // namespace trelvo
