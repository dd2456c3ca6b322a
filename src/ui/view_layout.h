#pragma once
// Heights of the table rows and the text view's lines: the direct measurement, and the
// same through the page's height cache (view_caches.h). UI thread, inside a frame.

#include <string_view>
#include <vector>

#include "ui/central_views.h"

namespace trelvo {

// Text size of the rows and the lines, in points.
inline constexpr float kViewTextSize = 15.f;

// The larger of the configuration (wrapped at the column width - 2 insets) and price
// texts' heights, at least 19, plus 8.
float table_row_height(const QuoteLine& line, const ColumnWidths& widths, float cell_inset);
// A text view line wrapped at `width`.
float text_line_height(std::string_view text, float width);

// The heights of `rows` in order, measuring only lines not measured for this page, these
// widths and this font build.
std::vector<float> table_row_heights(QueryApp& app, const std::vector<TableRow>& rows,
                                     const ColumnWidths& widths, float cell_inset);
std::vector<float> text_line_heights(QueryApp& app, const std::vector<TextViewLine>& lines,
                                     float width);

}  // namespace trelvo
