#pragma once
// The search above a page view: the row (title, tabs, box, filter, steps), Ctrl+F and
// Enter, the hit cursor with its wrap-around, and the texts of the hit caption. The
// central area runs the search pass of each view with these. UI thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/query_app.h"

namespace trelvo {

// Draws the row, then applies Ctrl+F and this frame's next and previous flags.
void search_bar_row(QueryApp& app, std::string_view title, CategoryKind kind);

// Turns this frame's next and previous flags into a step; previous wins when both are set.
void apply_hit_flags(SearchState& search, bool next, bool previous);

// Moves the hit cursor for this frame; `hit_count` is 0 for a blank query.
void apply_search_step(SearchState& search, size_t hit_count);

// What the search pass of one view gives the frame.
struct SearchPass {
    bool blank = true;                  // the query is blank: no cursor, everything shown
    std::optional<size_t> current_hit;  // the hit under the cursor, in the view's terms
    bool scroll_now = false;            // this frame scrolls the current hit into view
};

// Applies the step with this frame's hits (candidate indices, in order) and reads the
// cursor back.
SearchPass run_search_pass(SearchState& search, bool blank, const std::vector<size_t>& hits);

enum class SearchView { Table, Text };

// The hit caption's text size; the caption repeats a query that finds nothing.
inline constexpr float kHitCaptionSize = 13.f;

// The hit caption: `total` is the number of quote lines (table) or of listed lines (text).
std::string hit_caption_text(SearchView view, std::string_view query, size_t hit_count,
                             size_t total, bool filter_hits_only, size_t hit_index);

}  // namespace trelvo
