/*
 * Measures the wrapped heights of table rows and text view lines, and hands them out through the
 * page's MeasuredHeights caches. Each list call first keys its cache on the page serial, wrap
 * widths and text layout generation, so any change drops every height; only slots still below zero
 * are then measured.
 */
#include "ui/view_layout.h"

#include <algorithm>

#include "common/text.h"
#include "ui/quote_text.h"

namespace trelvo {

namespace {

// Floor on a row's text height: texts measuring 12 still count as 19, giving 19 + 8 = 27.
constexpr float kMinRowTextHeight = 19.f;
constexpr float kRowExtra = 8.f;

}  // namespace

float table_row_height(const QuoteLine& line, const ColumnWidths& widths, float cell_inset) {
    const std::string_view spec = trim(line.spec);
    float text_height = kMinRowTextHeight;
    // A blank configuration adds nothing; the price is always measured.
    if (!spec.empty()) {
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
    MeasuredHeights& cache = app.view_caches.table_rows;
    cache.use_key(app.page_serial, widths.spec - 2 * cell_inset, widths.price - 2 * cell_inset,
                  kit::text_layout_generation());
    std::vector<float> out;
    out.reserve(rows.size());
    for (const TableRow& row : rows) {
        // Slots are keyed by line_index, not by place in rows, so a filtered list reuses the
        // heights measured unfiltered.
        float& height = cache.slot(row.line_index);
        if (height < 0.f) height = table_row_height(*row.line, widths, cell_inset);
        out.push_back(height);
    }
    return out;
}

std::vector<float> text_line_heights(QueryApp& app, const std::vector<TextViewLine>& lines,
                                     float width) {
    MeasuredHeights& cache = app.view_caches.text_lines;
    // The second wrap is always 0, so only the width, page or font build can drop these heights.
    cache.use_key(app.page_serial, width, 0.f, kit::text_layout_generation());
    std::vector<float> out;
    out.reserve(lines.size());
    for (const TextViewLine& line : lines) {
        float& height = cache.slot(line.position);
        if (height < 0.f) height = text_line_height(line.text, width);
        out.push_back(height);
    }
    return out;
}

}  // namespace trelvo
