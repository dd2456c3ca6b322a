#include "ui/quote_text.h"

#include "common/text.h"

namespace trelvo {

std::string price_text(const QuoteLine& line) {
    std::string out;
    for (size_t i = 0; i < line.prices.size(); ++i) {
        if (i > 0) out += '\n';
        out += "¥" + std::to_string(line.prices[i]);
    }
    const std::string_view note = trim(line.note);
    if (!line.prices.empty() && !note.empty()) {
        out += ' ';
        out += note;
    }
    return out;
}

// For now ASCII case folding only; full Unicode lower-casing comes with the search.
bool contains_ignore_case(std::string_view haystack, std::string_view needle) {
    const std::string_view trimmed = trim(needle);
    if (trimmed.empty()) return true;
    return ascii_lower(haystack).find(ascii_lower(trimmed)) != std::string::npos;
}

bool line_matches_query(const QuoteLine& line, std::string_view query) {
    if (trim(query).empty()) return true;
    const std::string text = line.name + " " + line.spec + " " + price_text(line) + " " + line.note;
    return contains_ignore_case(text, query);
}

}  // namespace trelvo
