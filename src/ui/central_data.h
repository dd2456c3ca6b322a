#pragma once
// What the central area derives from the page on show: the rows and lines its views draw,
// the hits of a query, the table's column widths and the measured heights of rows and
// lines. Each has a cached form (most a plain derivation too) keyed by what it derives from (the
// page serial, the query, the filter, the text measurer's generation), so a frame costs
// what it draws and a new page, query or font can never show stale results. UI thread only.
//
// [SECTION] Records the views draw
// [SECTION] Plain derivations
// [SECTION] The cache
// [SECTION] Measured heights

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "ui/kit/kit.h"

namespace trelvo {

struct QueryApp;

// [SECTION] Records the views draw
// The rows and lines point into the cache's copy of the page on show.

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

// [SECTION] Plain derivations

// The text view's lines: split at line feeds (a carriage return before one dropped),
// trimmed, blank lines skipped but counted, stopping at the first line holding "===" or
// "=>>". The views point into `text`.
std::vector<TextViewLine> text_view_lines(std::string_view text);

// The widest texts of the page's columns and the header texts, in points.
struct ColumnMeasures {
    float name = 0.f;       // N: names of lines with a configuration
    float spec = 0.f;       // S
    float lone_name = 0.f;  // N0: names of lines without a configuration
    float price = 0.f;      // P: every line of every price text
    float header_name = 0.f, header_spec = 0.f, header_price = 0.f;
};
using TextWidth = std::function<float(std::string_view)>;
ColumnMeasures measure_columns(const std::vector<QuoteLine>& lines, const TextWidth& width);
// The column rule against the available width. The configuration column is wide enough
// for its widest text to stay on one line inside the cells' text insets (`cell_inset` on
// each side), room permitting.
ColumnWidths column_widths(const ColumnMeasures& m, float available_width, float cell_inset);
// Width of one line of text in the font the rows draw with (proportional, 15).
float table_text_width(std::string_view text);

inline constexpr std::string_view kHeaderName = "型号";
inline constexpr std::string_view kHeaderSpec = "配置";
inline constexpr std::string_view kHeaderPrice = "价格 (元)";

// [SECTION] The cache

class CentralCache {
  public:
    // Takes up the page on show (a copy, made once per page) and drops what belonged to
    // an earlier one. Returns null without a page.
    std::shared_ptr<const QuotePage> sync(const QueryApp& app);

    const std::vector<TextViewLine>& text_lines() const { return text_lines_; }
    // Hits of a non-blank trimmed query: indices of the quote lines, positions of the
    // text lines, ascending. The views mark their hits from these.
    const std::vector<size_t>& table_hits(std::string_view query);
    const std::vector<size_t>& text_hits(std::string_view query);
    // What the views show: everything for a blank query or with the filter off, else
    // the hits.
    const std::vector<TableRow>& table_rows(std::string_view query, bool filter_hits_only);
    const std::vector<TextViewLine>& text_rows(std::string_view query, bool filter_hits_only);
    ColumnWidths widths(float available_width, float cell_inset, uint64_t measure_generation,
                        const TextWidth& width);
    // What widths() gave last.
    ColumnWidths last_widths() const { return last_widths_; }

  private:
    // One view's search: the rows' lowered texts, made on first use, the hits of the last
    // query and the rows shown for it.
    template <class Row>
    struct Search {
        std::vector<std::string> lowered;
        std::optional<std::string> hits_query;
        std::vector<size_t> hits;
        std::optional<std::string> shown_query;
        std::vector<Row> shown;
    };
    template <class Row, class SearchText>
    static const std::vector<size_t>& hits_of(Search<Row>& search, const std::vector<Row>& all,
                                              std::string_view query, SearchText search_text);
    template <class Row>
    static const std::vector<Row>& shown_of(Search<Row>& search, const std::vector<Row>& all,
                                            const std::vector<size_t>& hits,
                                            std::string_view query);

    uint64_t serial_ = 0;
    std::shared_ptr<const QuotePage> page_;
    std::vector<TextViewLine> text_lines_;
    std::vector<TableRow> all_rows_;
    Search<TableRow> table_search_;
    Search<TextViewLine> text_search_;
    std::optional<uint64_t> measured_generation_;
    ColumnMeasures measures_;
    ColumnWidths last_widths_;
};

// [SECTION] Measured heights
// Heights the views measured, kept between frames so that a long page costs what is on
// screen; everything else of the rows and lines (colours, hits, hover, copy texts) is
// derived afresh each frame. Held in QueryApp::view_caches and filled by central_views.cpp.

// Heights by index in the page on show (line index for the table, collected position for
// the text view). They depend only on the page, the wrap widths and the font build, so a
// change of any of these starts the list over; the query and the filter never do.
struct MeasuredHeights {
    uint64_t page_serial = 0;
    float wrap_a = -1.f, wrap_b = -1.f;  // the wrap widths measured at
    uint64_t text_generation = 0;        // kit::text_layout_generation() measured under
    std::vector<float> by_index;         // < 0: not measured yet

    // Keeps the heights when the key is the one they were measured under, else drops them.
    void use_key(uint64_t serial, float a, float b, uint64_t generation) {
        if (serial == page_serial && a == wrap_a && b == wrap_b && generation == text_generation) {
            return;
        }
        page_serial = serial;
        wrap_a = a;
        wrap_b = b;
        text_generation = generation;
        by_index.clear();
    }
    // The slot of `index`, grown with "not measured" as needed.
    float& slot(size_t index) {
        if (index >= by_index.size()) by_index.resize(index + 1, -1.f);
        return by_index[index];
    }
};

struct ViewCaches {
    MeasuredHeights table_rows;  // wraps: configuration, price
    MeasuredHeights text_lines;  // wraps: the region's width, unused
};

}  // namespace trelvo
