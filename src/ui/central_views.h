#pragma once
// The two page views inside their scroll areas: the quote table's rows and the text view's
// lines with the page's image list, and the heights both are laid out with. The central
// area (central_layout.cpp) hands them the rows and lines of the cache (central_data.h);
// these point into the page on show and live for the one call. UI thread, inside a frame.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "ui/central_data.h"
#include "ui/query_app.h"

namespace trelvo {

// Text size of the rows and the lines, in points.
inline constexpr float kViewTextSize = 15.f;

// Inside the table's scroll area: the rows with their stripes, hit marks and cells; a
// right-click copies a row and writes the result into the status line. `hits` are the cache's
// (line indices, ascending; none for a blank query).
void quote_table_rows(QueryApp& app, const ColumnWidths& widths, const std::vector<TableRow>& rows,
                      const std::vector<size_t>& hits, std::optional<size_t> current_hit,
                      const Palette& palette, float cell_inset, kit::Color cell_outline,
                      bool scroll_now);

// Inside the text view's scroll area: the coloured lines, then the page's image list.
// `hits` are the cache's (positions, ascending; none for a blank query).
void text_and_image_body(QueryApp& app, bool show_text, const std::vector<TextViewLine>& lines,
                         std::string_view query, const std::vector<size_t>& hits,
                         bool filter_hits_only,
                         std::optional<size_t> current_hit, const std::vector<int32_t>& line_colors,
                         const Palette& palette, bool scroll_now,
                         const std::vector<std::string>& image_urls);

// The larger of the configuration (wrapped at the column width - 2 insets) and price
// texts' heights, at least 19, plus 8.
float table_row_height(const QuoteLine& line, const ColumnWidths& widths, float cell_inset);
// A text view line wrapped at `width`.
float text_line_height(std::string_view text, float width);

// The heights of `rows` in order, measuring only lines not measured for this page, these
// widths and this font build (QueryApp::view_caches).
std::vector<float> table_row_heights(QueryApp& app, const std::vector<TableRow>& rows,
                                     const ColumnWidths& widths, float cell_inset);
std::vector<float> text_line_heights(QueryApp& app, const std::vector<TextViewLine>& lines,
                                     float width);

}  // namespace trelvo
