// The two page views: the quote table's rows and the text view's lines with the page's
// image list. Every row and line is laid out (its rectangle counts for the area's height,
// the scroll to the current hit and the right-click copy) but only those the area shows
// are painted; heights are measured once per page, width and font build (central_data.h).
//
// [SECTION] Heights
// [SECTION] Table rows
// [SECTION] Text view

#include "ui/central_views.h"

#include <algorithm>
#include <string>

#include "common/text.h"
#include "ui/failure_texts.h"
#include "ui/frame_update.h"
#include "ui/handoff.h"
#include "ui/palette.h"
#include "ui/quote_text.h"

namespace trelvo {

// [SECTION] Heights

namespace {

// Floor on a row's text height, so a row whose texts are short still has room for one line; with
// kRowExtra the smallest row is 19 + 8 = 27.
constexpr float kMinRowTextHeight = 19.f;
constexpr float kRowExtra = 8.f;

}  // namespace

// Only the spec and price texts count, since paint_row draws the name on one elided line; e.g.
// spec wrapping to 40 and price to 20 gives max(19, 40, 20) + 8 = 48.
float table_row_height(const QuoteLine& line, const ColumnWidths& widths, float cell_inset) {
    const std::string_view spec = trim(line.spec);
    float text_height = kMinRowTextHeight;
    if (!spec.empty()) {
        // The wrap width is the column minus an inset on each side, the same width paint_row wraps
        // at, so the measured height matches what is painted.
        text_height = std::max(text_height, kit::wrapped_text_height(spec, kViewTextSize,
                                                                     widths.spec - 2 * cell_inset));
    }
    text_height = std::max(text_height, kit::wrapped_text_height(price_text(line), kViewTextSize,
                                                                 widths.price - 2 * cell_inset));
    return text_height + kRowExtra;
}

float text_line_height(std::string_view text, float width) {
    return kit::wrapped_text_height(text, kViewTextSize, width);
}

std::vector<float> table_row_heights(QueryApp& app, const std::vector<TableRow>& rows,
                                     const ColumnWidths& widths, float cell_inset) {
    // The key holds everything a height here depends on: the page serial, both wrap widths and the
    // text layout generation.
    MeasuredHeights& cache = app.view_caches.table_rows;
    cache.use_key(app.page_serial, widths.spec - 2 * cell_inset, widths.price - 2 * cell_inset,
                  kit::text_layout_generation());
    std::vector<float> out;
    out.reserve(rows.size());
    for (const TableRow& row : rows) {
        // Slots are indexed by the quote's line_index, not the row's place in `rows`, so a
        // filtered row list reuses heights measured for the full one; a negative slot has not been
        // measured yet, and the reference stores the new measurement in the cache.
        float& height = cache.slot(row.line_index);
        if (height < 0.f) height = table_row_height(*row.line, widths, cell_inset);
        out.push_back(height);
    }
    return out;
}

std::vector<float> text_line_heights(QueryApp& app, const std::vector<TextViewLine>& lines,
                                     float width) {
    MeasuredHeights& cache = app.view_caches.text_lines;
    // Text lines have one wrap width, so the second key width is fixed at 0.
    cache.use_key(app.page_serial, width, 0.f, kit::text_layout_generation());
    std::vector<float> out;
    out.reserve(lines.size());
    for (const TextViewLine& line : lines) {
        // Keyed by the line's position, the same number the hits and current_hit use.
        float& height = cache.slot(line.position);
        if (height < 0.f) height = text_line_height(line.text, width);
        out.push_back(height);
    }
    return out;
}

// [SECTION] Table rows
// Stripes, hit and hover marks, cells, the scroll to the current hit and the right-click
// copy of a row.

namespace {

constexpr kit::Color kEvenFill = kit::rgb(255, 255, 255);
constexpr kit::Color kOddFill = kit::rgb(252, 252, 252);
constexpr kit::Color kHitFill = kit::rgb(255, 251, 230);
constexpr kit::Color kCurrentFill = kit::rgb(255, 224, 130);
constexpr kit::Color kHoverFill = kit::rgb(235, 243, 255);
constexpr kit::Color kCurrentOutline = kit::rgb(230, 162, 60);
constexpr float kCurrentOutlineWidth = 2.f;
constexpr float kHoverOutlineWidth = 1.5f;

// The row's text on the clipboard: its fields joined by tabs, prices on one line.
std::string row_copy_text(const QuoteLine& line) {
    // E.g. name "A", spec "B" and prices "1\n2" give "A\tB\t1 2"; a blank spec adds no empty
    // field, giving "A\t1 2".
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

// x0 is the table's left edge and x1, x2, x3 are the right edges of the name, spec and price
// columns, in screen coordinates; top and height are set per row.
struct RowGeometry {
    float x0, x1, x2, x3;
    float top, height;
};

void paint_row(const TableRow& row, size_t k, const RowGeometry& g, bool hit,
               std::optional<size_t> current_hit, const Palette& palette, float inset,
               kit::Color outline) {
    const QuoteLine& line = *row.line;
    const bool current = current_hit && *current_hit == row.line_index;
    // The colour cycles with k, the row's place in the shown list, so neighbouring rows differ
    // even when the list is filtered.
    const kit::Color text_color = palette[k % 3];
    const std::string_view spec = trim(line.spec);
    const bool has_spec = !spec.empty();
    const kit::Vec2 rmin(g.x0, g.top), rmax(g.x3, g.top + g.height);
    const bool hovered = kit::pointer_over_visible(rmin, rmax);

    // Later assignments win: hover beats current, current beats hit, hit beats the stripe; the
    // outline below instead prefers current over hover.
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
    // With a blank spec, the name cell spans both the name and spec columns and no spec cell is
    // drawn.
    const float model_right = has_spec ? g.x1 : g.x2;
    cell(g.x0, model_right);
    if (has_spec) cell(g.x1, g.x2);
    cell(g.x2, g.x3);
    if (current) {
        kit::paint_rect_stroke(painter, rmin, rmax, 0.f, kCurrentOutlineWidth, kCurrentOutline);
    } else if (hovered) {
        kit::paint_rect_stroke(painter, rmin, rmax, 0.f, kHoverOutlineWidth, kHoverAccent);
    }

    // Each content area is centred vertically in the row.
    const float line_h = kit::line_height(kViewTextSize);
    const std::string name =
        kit::elide_to_width(trim(line.name), kViewTextSize, model_right - g.x0);
    // E.g. a 48-high row with a 20-high line puts the name 14 below the row's top.
    kit::paint_text(painter, kit::Vec2(g.x0, g.top + (g.height - line_h) / 2), kit::Anchor::LeftTop,
                    name, kViewTextSize, text_color);
    auto wrapped = [&](std::string_view text, float left, float width) {
        const float wrap = width - 2 * inset;
        // The row is at least the tallest of these blocks plus 8, so the block that set the height
        // sits 4 from the top and 4 from the bottom.
        const float text_h = kit::wrapped_text_height(text, kViewTextSize, wrap);
        kit::paint_wrapped_text(painter, kit::Vec2(left + inset, g.top + (g.height - text_h) / 2),
                                text, kViewTextSize, wrap, text_color);
    };
    if (has_spec) wrapped(spec, g.x1, g.x2 - g.x1);
    wrapped(price_text(line), g.x2, g.x3 - g.x2);
}

}  // namespace

// Columns follow each other from the cursor: name 200, spec 300 and price 150 put x1, x2, x3 at x0
// + 200, x0 + 500 and x0 + 650. Every row advances y, but only rows meeting the visible rectangle
// are painted.
void quote_table_rows(QueryApp& app, const ColumnWidths& widths, const std::vector<TableRow>& rows,
                      const std::vector<size_t>& hits, std::optional<size_t> current_hit,
                      const Palette& palette, float cell_inset, kit::Color cell_outline,
                      bool scroll_now) {
    const kit::Vec2 start = kit::cursor_screen_pos();
    RowGeometry g{};
    g.x0 = start.x;
    g.x1 = g.x0 + widths.name;
    g.x2 = g.x1 + widths.spec;
    g.x3 = g.x2 + widths.price;
    kit::Vec2 visible_min, visible_max;
    kit::visible_rect(&visible_min, &visible_max);

    const std::vector<float> heights = table_row_heights(app, rows, widths, cell_inset);
    std::optional<std::pair<kit::Vec2, kit::Vec2>> scroll_target;
    float y = start.y;
    for (size_t k = 0; k < rows.size(); ++k) {
        g.top = y;
        g.height = heights[k];
        // The comparison is inclusive, so a row whose bottom edge touches the visible top is still
        // painted.
        if (y + g.height >= visible_min.y && y <= visible_max.y) {
            // binary_search needs `hits` ascending, as the cache provides them.
            const bool hit = std::binary_search(hits.begin(), hits.end(), rows[k].line_index);
            paint_row(rows[k], k, g, hit, current_hit, palette, cell_inset, cell_outline);
        }
        // The target is recorded whether or not the row is painted, so the view can scroll to a
        // hit that is out of sight.
        if (scroll_now && current_hit && *current_hit == rows[k].line_index) {
            scroll_target.emplace(kit::Vec2(g.x0, y), kit::Vec2(g.x3, y + g.height));
        }
        y += g.height;
    }
    // One block covers the whole table, painted or not, so the scroll area's height is the sum of
    // all rows.
    kit::reserve(kit::Vec2(g.x3 - g.x0, y - start.y));
    if (scroll_target) kit::scroll_to_rect_centered(scroll_target->first, scroll_target->second);

    // Full rectangles count, rows scrolled out of view included; edges belong to the first
    // row that has them.
    const std::optional<kit::Vec2> release = kit::secondary_release_position();
    // A release left or right of the columns copies nothing; with no rows the loop below finds
    // nothing and returns.
    if (!release || release->x < g.x0 || release->x > g.x3) return;
    float top = start.y;
    for (size_t k = 0; k < rows.size(); ++k) {
        const float bottom = top + heights[k];
        // The release is compared against full rectangles in screen coordinates, the same y the
        // painting loop used.
        if (release->y >= top && release->y <= bottom) {
            std::expected<void, std::string> copied =
                app.services->set_clipboard_text(row_copy_text(*rows[k].line));
            // Only the failure is prefixed with the clipboard-write text; a success passes through
            // as it is.
            if (!copied) {
                copied = std::unexpected(failure_text(UiFailure::ClipboardWrite, copied.error()));
            }
            app.status = clipboard_status_text(copied, "已复制当前行到剪贴板");
            return;
        }
        top = bottom;
    }
}

// [SECTION] Text view
// Coloured lines with their hit backgrounds, then the page's image list.

namespace {

constexpr kit::Color kHitBackground = kit::rgb(255, 236, 139);
constexpr kit::Color kCurrentBackground = kit::rgb(255, 214, 102);
constexpr kit::Color kNotFoundColor = kit::rgb(150, 150, 150);
constexpr float kNotFoundSize = 14.f;
constexpr float kImageMargin = 20.f;  // taken off the region's width
constexpr float kGap = 8.f;

// Palette index of a source line: negative entries (blank lines) and lines past the list
// take the first colour.
size_t color_index(const std::vector<int32_t>& line_colors, size_t source_index) {
    if (source_index >= line_colors.size()) return 0;
    const int32_t value = line_colors[source_index];
    return value < 0 ? 0 : static_cast<size_t>(value % 3);
}

// y follows the layout cursor: each line's height plus the item spacing. A visible line is painted
// at y and then reserved with the same height, which moves the cursor there too.
void text_lines(QueryApp& app, const std::vector<TextViewLine>& lines,
                const std::vector<size_t>& hits, std::optional<size_t> current_hit, const std::vector<int32_t>& line_colors,
                const Palette& palette, bool scroll_now) {
    const float width = kit::available_width();
    const kit::Vec2 start = kit::cursor_screen_pos();
    const float spacing = kit::item_spacing_y();
    kit::Vec2 visible_min, visible_max;
    kit::visible_rect(&visible_min, &visible_max);
    const std::vector<float> heights = text_line_heights(app, lines, width);

    // Lines off screen are taken as one block per run, which lays out exactly as one item
    // per line would: the gaps inside the run become part of the block.
    float skipped = -1.f;
    auto flush = [&] {
        if (skipped >= 0.f) kit::reserve(kit::Vec2(1.f, skipped));
        skipped = -1.f;
    };
    kit::Painter painter = kit::painter();
    float y = start.y;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextViewLine& line = lines[i];
        const float height = heights[i];
        const bool current = current_hit && *current_hit == line.position;
        if (y + height >= visible_min.y && y <= visible_max.y) {
            // The pending run is reserved before this line, so the layout keeps the lines in
            // order.
            flush();
            const bool hit = std::binary_search(hits.begin(), hits.end(), line.position);
            std::optional<kit::Color> background;
            // The current hit's background replaces the plain hit background.
            if (current) {
                background = kCurrentBackground;
            } else if (hit) {
                background = kHitBackground;
            }
            kit::paint_wrapped_text(painter, kit::Vec2(start.x, y), line.text, kViewTextSize, width,
                                    palette[color_index(line_colors, line.source_index)],
                                    background);
            kit::reserve(kit::Vec2(width, height));
        } else {
            // The first line of a run counts its height alone and each further line adds spacing
            // and height: heights 20 and 30 with spacing 4 give 54, the same as 20 + 4 + 30 for
            // two items.
            skipped = skipped < 0.f ? height : skipped + spacing + height;
        }
        // The scroll request does not depend on visibility, so an off-screen current hit is still
        // brought into view.
        if (scroll_now && current) {
            kit::scroll_to_rect_centered(kit::Vec2(start.x, y),
                                         kit::Vec2(start.x + width, y + height));
        }
        y += height + spacing;
    }
    // Reserves a run of off-screen lines at the end of the list, which no visible line follows to
    // flush it.
    flush();
}

void image_list(QueryApp& app, const std::vector<std::string>& image_urls) {
    for (size_t i = 0; i < image_urls.size(); ++i) {
        const std::string& url = image_urls[i];
        // Every entry gets its own ID scope, so the repeated "load_image" and "image" IDs stay
        // distinct.
        kit::IdScope scope(i);
        const std::optional<kit::Texture> texture = texture_for_url(app, url);
        if (!texture) {
            if (kit::button("load_image", "加载图片").clicked) request_image(app, url);
            kit::add_space(kGap);
            continue;
        }
        // The height keeps the picture's aspect ratio: an 800 x 600 texture at width 380 gets
        // height 285; a zero-width texture gets height 0 instead of a division by zero.
        const float width = kit::available_width() - kImageMargin;
        const float height = texture->width == 0 ? 0.f
                                                 : width * static_cast<float>(texture->height) /
                                                       static_cast<float>(texture->width);
        const kit::Response image = kit::allocate("image", kit::Vec2(width, height));
        kit::paint_image(kit::painter(), *texture, image.min, image.max);
        // A click opens the viewer for this URL; a right-click copies the picture and reports the
        // result in the status line.
        if (image.clicked) app.viewer.show(url);
        if (image.secondary_clicked) {
            app.status =
                clipboard_status_text(copy_image_to_clipboard(app, url), "图片已复制到剪贴板");
        }
        kit::add_space(kGap);
    }
}

}  // namespace

void text_and_image_body(QueryApp& app, bool show_text, const std::vector<TextViewLine>& lines,
                         std::string_view query, const std::vector<size_t>& hits,
                         bool filter_hits_only, std::optional<size_t> current_hit,
                         const std::vector<int32_t>& line_colors,
                         const Palette& palette, bool scroll_now,
                         const std::vector<std::string>& image_urls) {
    // With the text hidden, only the images show, or a placeholder label when the page has none.
    if (!show_text) {
        if (image_urls.empty()) {
            kit::label("该品类暂无内容");
        } else {
            image_list(app, image_urls);
        }
        return;
    }
    if (lines.empty()) {
        // A not-found message appears only when filtering to hits with a non-empty query;
        // otherwise an empty list shows nothing.
        if (!query.empty() && filter_hits_only) {
            const std::string message = "未找到包含「" + std::string(query) + "」的文字";
            kit::label(kit::RichText(message).sized(kNotFoundSize).colored(kNotFoundColor));
        }
    } else {
        text_lines(app, lines, hits, current_hit, line_colors, palette, scroll_now);
    }
    if (!image_urls.empty()) {
        kit::add_space(kGap);
        image_list(app, image_urls);
    }
}

}  // namespace trelvo
