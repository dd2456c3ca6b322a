// The central area's derived data: the plain derivations and the cache over them.
//
// [SECTION] Plain derivations
// [SECTION] The cache

#include "ui/central_data.h"

#include <algorithm>

#include "common/text.h"
#include "ui/kit/kit.h"
#include "ui/query_app.h"
#include "ui/quote_text.h"

namespace trelvo {

namespace {

constexpr float kMeasureSize = 15.f;
constexpr float kColumnMargin = 16.f;
constexpr float kMinNameWidth = 110.f;
constexpr float kMinSpecWidth = 120.f;
constexpr float kMinPriceWidth = 80.f;
// Caps the price column's minimum, so a long price text cannot squeeze the configuration column on
// its own.
constexpr float kMaxPriceMinimum = 200.f;
constexpr float kWrapSlack = 1.f;

// A line holding either marker ends the text view; it and everything after it are left out.
bool stops_text(std::string_view line) {
    return line.find("===") != std::string_view::npos || line.find("=>>") != std::string_view::npos;
}

}  // namespace

// [SECTION] Plain derivations

std::vector<TextViewLine> text_view_lines(std::string_view text) {
    std::vector<TextViewLine> out;
    // Blank or all-whitespace text yields no lines without splitting.
    if (trim(text).empty()) return out;
    const std::vector<std::string_view> lines = split_lines(text);
    for (size_t source = 0; source < lines.size(); ++source) {
        const std::string_view trimmed = trim(lines[source]);
        if (trimmed.empty()) continue;
        if (stops_text(trimmed)) break;
        out.push_back(TextViewLine{out.size(), source, trimmed});
    }
    return out;
}

ColumnMeasures measure_columns(const std::vector<QuoteLine>& lines, const TextWidth& width) {
    ColumnMeasures m;
    for (const QuoteLine& line : lines) {
        const std::string prices = price_text(line);
        // A price text may span several lines; the widest single line is what counts.
        for (const std::string_view part : split_lines(prices)) {
            m.price = std::max(m.price, width(part));
        }
        const std::string_view spec = trim(line.spec);
        const std::string_view name = trim(line.name);
        // Names of lines without a configuration are kept apart, because column_widths lets them
        // spill into the configuration column.
        if (!spec.empty()) {
            m.name = std::max(m.name, width(name));
            m.spec = std::max(m.spec, width(spec));
        } else {
            m.lone_name = std::max(m.lone_name, width(name));
        }
    }
    m.header_name = width(kHeaderName);
    m.header_spec = width(kHeaderSpec);
    m.header_price = width(kHeaderPrice);
    return m;
}

ColumnWidths column_widths(const ColumnMeasures& m, float available_width, float cell_inset) {
    ColumnWidths w;
    w.name = std::max({m.name + kColumnMargin, m.header_name + kColumnMargin, kMinNameWidth});
    // The price minimum lies between 80 and 200: a widest price of 300 plus the margin is capped
    // at 200.
    const float price_minimum = std::min(
        std::max({m.price + kColumnMargin, m.header_price + kColumnMargin, kMinPriceWidth}),
        kMaxPriceMinimum);
    // The cell wraps its text at the column width less both insets, so the widest
    // configuration needs those insets (and a little slack for rounding) to stay on one line.
    const float spec_margin = std::max(kColumnMargin, 2 * cell_inset + kWrapSlack);
    // The part of a lone name wider than the name column is asked of the configuration column.
    const float spec_wish = std::max({m.lone_name + kColumnMargin - w.name, m.spec + spec_margin,
                                      m.header_spec + kColumnMargin, kMinSpecWidth});
    // Room left after the name column and the price minimum, never below 120.
    const float spec_room = std::max(available_width - w.name - price_minimum, kMinSpecWidth);
    w.spec = std::min(spec_wish, spec_room);
    // The price column takes whatever remains. With 800 available, name 150, price minimum 100 and
    // a wish of 300: room 550, configuration 300, price 350.
    w.price = std::max(available_width - w.name - w.spec, price_minimum);
    return w;
}

float table_text_width(std::string_view text) {
    return kit::text_size(text, kMeasureSize).x;
}

// [SECTION] The cache

std::shared_ptr<const QuotePage> CentralCache::sync(const QueryApp& app) {
    // Without a page the copy is dropped, so a later page is always copied afresh.
    if (!app.current_page) {
        page_.reset();
        return nullptr;
    }
    const QuotePage& page = *app.current_page;
    // The serial tells pages apart; the cheap fields guard against a page replaced in
    // place without a new serial.
    if (page_ && serial_ == app.page_serial && page_->lines.size() == page.lines.size() &&
        page_->text.size() == page.text.size() && page_->title == page.title &&
        page_->url == page.url) {
        return page_;
    }
    *this = CentralCache();
    serial_ = app.page_serial;
    // The rows and lines point into this copy; callers hold the returned pointer for the frame so
    // those pointers stay valid.
    page_ = std::make_shared<const QuotePage>(page);
    text_lines_ = text_view_lines(page_->text);
    all_rows_.reserve(page_->lines.size());
    for (size_t i = 0; i < page_->lines.size(); ++i) {
        // A row's index in all_rows_ equals its line index, which is what the hits refer to.
        all_rows_.push_back(TableRow{i, &page_->lines[i]});
    }
    return page_;
}

template <class Row, class SearchText>
const std::vector<size_t>& CentralCache::hits_of(Search<Row>& search, const std::vector<Row>& all,
                                                 std::string_view query, SearchText search_text) {
    // hits_query starts empty, so the first call computes even for an empty query; the key is the
    // raw query, so "a" and " a" are computed separately.
    if (search.hits_query == query) return search.hits;
    // The lowered texts are built once per page, since a new page clears them.
    if (search.lowered.size() != all.size()) {
        search.lowered.clear();
        search.lowered.reserve(all.size());
        for (const Row& row : all) search.lowered.push_back(lower_case(search_text(row)));
    }
    const std::string needle = lower_case(trim(query));
    search.hits_query = std::string(query);
    search.hits.clear();
    // Both kinds of row sit at their own index in `all` (line index, collected position).
    for (size_t i = 0; i < search.lowered.size(); ++i) {
        // An empty needle matches every row.
        if (needle.empty() || match_lowered(search.lowered[i], needle)) search.hits.push_back(i);
    }
    return search.hits;
}

template <class Row>
const std::vector<Row>& CentralCache::shown_of(Search<Row>& search, const std::vector<Row>& all,
                                               const std::vector<size_t>& hits,
                                               std::string_view query) {
    // The shown rows are keyed on the query on their own; callers pass the hits of that same
    // query.
    if (search.shown_query != query) {
        search.shown.clear();
        for (size_t i : hits) search.shown.push_back(all[i]);
        search.shown_query = std::string(query);
    }
    return search.shown;
}

const std::vector<size_t>& CentralCache::table_hits(std::string_view query) {
    return hits_of(table_search_, all_rows_, query,
                   [](const TableRow& row) { return line_search_text(*row.line); });
}

const std::vector<size_t>& CentralCache::text_hits(std::string_view query) {
    return hits_of(text_search_, text_lines_, query,
                   [](const TextViewLine& line) { return line.text; });
}

const std::vector<TableRow>& CentralCache::table_rows(std::string_view query,
                                                      bool filter_hits_only) {
    // A blank query or the filter off returns the full list without copying.
    if (!filter_hits_only || trim(query).empty()) return all_rows_;
    return shown_of(table_search_, all_rows_, table_hits(query), query);
}

const std::vector<TextViewLine>& CentralCache::text_rows(std::string_view query,
                                                         bool filter_hits_only) {
    if (!filter_hits_only || trim(query).empty()) return text_lines_;
    return shown_of(text_search_, text_lines_, text_hits(query), query);
}

ColumnWidths CentralCache::widths(float available_width, float cell_inset,
                                  uint64_t measure_generation, const TextWidth& width) {
    // Column measures are redone only when the measurer's generation changes; after a new page the
    // generation is unset, so the first call measures.
    if (measured_generation_ != measure_generation) {
        static const std::vector<QuoteLine> kNoLines;
        measures_ = measure_columns(page_ ? page_->lines : kNoLines, width);
        measured_generation_ = measure_generation;
    }
    // Widths are recomputed on every call, because the available width can change from frame to
    // frame.
    last_widths_ = column_widths(measures_, available_width, cell_inset);
    return last_widths_;
}

}  // namespace trelvo
