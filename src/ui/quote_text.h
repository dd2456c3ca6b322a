#pragma once
// Text matching shared by the search, the central area, the table rows and the text view.
// Pure functions of their arguments; UI thread.

#include <string>
#include <string_view>

#include "common/records.h"

namespace trelvo {

// The price column's text: "¥{}" per price, one per line, the trimmed note after the last.
std::string price_text(const QuoteLine& line);

// Whether the trimmed needle is empty or occurs in the haystack, ignoring case.
bool contains_ignore_case(std::string_view haystack, std::string_view needle);

// Whether "{name} {spec} {price_text} {note}" contains the trimmed query, ignoring case.
bool line_matches_query(const QuoteLine& line, std::string_view query);

// The pieces the two matches are made of, for callers that keep lower-cased texts across
// frames: contains_ignore_case(h, n) is match_lowered(lower_case(h), lower_case(trim(n)))
// for a non-blank trimmed needle.
std::string line_search_text(const QuoteLine& line);
std::string lower_case(std::string_view text);
inline bool match_lowered(std::string_view lowered_haystack, std::string_view lowered_needle) {
    return lowered_haystack.find(lowered_needle) != std::string_view::npos;
}

}  // namespace trelvo
