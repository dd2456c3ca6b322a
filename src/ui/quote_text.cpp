/*
 * Builds the price and search texts of a quote line and matches queries against them. Matching
 * trims the needle, lower-cases both sides and looks for a plain substring, so a blank query
 * matches every line.
 */
#include "ui/quote_text.h"

#include "common/text.h"
#include "platform/unicode.h"

namespace trelvo {

std::string price_text(const QuoteLine& line) {
    std::string out;
    for (size_t i = 0; i < line.prices.size(); ++i) {
        if (i > 0) out += '\n';
        out += "¥" + std::to_string(line.prices[i]);
    }
    const std::string_view note = trim(line.note);
    // The note follows the last price only. Prices {3999, 4199} with note " x " give "¥3999\n¥4199
    // x"; a line with no prices gives an empty text even when it has a note.
    if (!line.prices.empty() && !note.empty()) {
        out += ' ';
        out += note;
    }
    return out;
}

std::string lower_case(std::string_view text) {
    return to_lower_full(text);
}

bool contains_ignore_case(std::string_view haystack, std::string_view needle) {
    const std::string_view trimmed = trim(needle);
    // A blank needle matches anything, so callers need not test for an empty query first.
    if (trimmed.empty()) return true;
    return match_lowered(lower_case(haystack), lower_case(trimmed));
}

std::string line_search_text(const QuoteLine& line) {
    return line.name + " " + line.spec + " " + price_text(line) + " " + line.note;
}

bool line_matches_query(const QuoteLine& line, std::string_view query) {
    if (trim(query).empty()) return true;
    return contains_ignore_case(line_search_text(line), query);
}

}  // namespace trelvo
