#pragma once
// What the central area hands to the table rows and to the text view each frame. The
// rows and lines point into the page on show and live for the one call.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "ui/query_app.h"

namespace trelvo {

// The text palette: red, blue, near-black.
using Palette = std::array<kit::Color, 3>;
inline constexpr Palette kTextPalette{kit::rgb(217, 48, 37), kit::rgb(26, 115, 232),
                                      kit::rgb(32, 33, 36)};

// One row of the table view.
struct TableRow {
    size_t line_index = 0;            // position in QuotePage.lines
    const QuoteLine* line = nullptr;  // that line
};

// One line of the text view.
struct TextViewLine {
    size_t position = 0;      // position in the text view's list of collected lines
    size_t source_index = 0;  // line number in QuotePage.text, index into line_colors
    std::string_view text;    // trimmed
};

// The table's column widths, in points.
struct ColumnWidths {
    float name = 0.f;
    float spec = 0.f;
    float price = 0.f;
};

// Inside the table's scroll area: the rows with their stripes, hit marks and cells; a
// right-click copies a row and writes the result into `status`.
void quote_table_rows(QueryApp& app, const ColumnWidths& widths, const std::vector<TableRow>& rows,
                      std::string_view query, std::optional<size_t> current_hit,
                      const Palette& palette, float cell_inset, kit::Color cell_outline,
                      bool scroll_now, std::string& status);

// Inside the text view's scroll area: the coloured lines, then the page's image list.
void text_and_image_body(QueryApp& app, bool show_text, const std::vector<TextViewLine>& lines,
                         std::string_view query, bool filter_hits_only,
                         std::optional<size_t> current_hit, const std::vector<int32_t>& line_colors,
                         const Palette& palette, bool scroll_now,
                         const std::vector<std::string>& image_urls);

}  // namespace trelvo
