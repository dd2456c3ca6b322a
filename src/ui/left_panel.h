#pragma once
// The left panel's pieces that other files use: the category icon (also drawn by the
// quick navigation) and the starts of the two page jobs. Its card painter is its own (the
// grid's tiles are painted apart), and its entry point is in panels.h.

#include <string>
#include <string_view>

#include "ui/query_app.h"

namespace trelvo {

// The emoji drawn before a category's name; the first keyword found decides.
std::string_view category_icon(std::string_view name);

// Starts the page job of categories[index] and marks it busy, selected and retryable.
// Also called by the quick-navigation grid and the verification retry.
void start_category_fetch(QueryApp& app, size_t index);

// Starts other_quote_page_job with copies of `entry` and new handles; no state changes.
void start_other_quote_job(QueryApp& app, Category entry);

}  // namespace trelvo
