#include "scraper/quote_line.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/text.h"

namespace trelvo {
namespace {

constexpr std::string_view kPriceMarker = "\uFFE5";  // fullwidth yen sign only

constexpr std::array<std::string_view, 10> kTagWords = {
    "低价", "未税", "单机", "主推", "新到", "订货", "标机", "出完", "零售", "代理",
};

// UTF-8 is self-synchronising, so replacing whole encoded characters byte-wise never cuts
// another character.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    size_t hit = text.find(from);
    if (hit == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (; hit != std::string::npos; hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

bool is_run_char(char c) {
    return (c >= '0' && c <= '9') || c == ',';
}

// Value of the digits of a run (commas skipped); nothing when there are none or the value
// does not fit a signed 64-bit integer. Leading zeros do not count towards the limit.
std::optional<int64_t> run_value(std::string_view run) {
    bool any_digit = false;
    int64_t value = 0;
    for (char c : run) {
        if (c == ',') continue;
        any_digit = true;
        if (__builtin_mul_overflow(value, int64_t{10}, &value) ||
            __builtin_add_overflow(value, int64_t{c - '0'}, &value)) {
            return std::nullopt;
        }
    }
    if (!any_digit) return std::nullopt;
    return value;
}

// Drops leading characters for which `is_sep` holds, on character boundaries.
template <typename Pred>
std::string_view drop_leading(std::string_view text, Pred is_sep) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t len = 0;
        char32_t c = decode_utf8_at(text, pos, &len);
        if (!is_sep(c)) break;
        pos += len;
    }
    return text.substr(pos);
}

bool is_tail_separator(char32_t c) {
    return is_white_space(c) || c == U'/' || c == U':' || c == U'|';
}

bool is_after_tag_separator(char32_t c) {
    return is_white_space(c) || c == U':';
}

// Name symbols are all single code points; '★' is three bytes in UTF-8.
std::string_view strip_name_symbols(std::string_view name) {
    constexpr std::array<std::string_view, 4> kSymbols = {"*", "-", "|", "\u2605"};
    bool changed = true;
    while (changed && !name.empty()) {
        changed = false;
        for (std::string_view s : kSymbols) {
            if (name.starts_with(s)) {
                name.remove_prefix(s.size());
                changed = true;
            }
            if (name.ends_with(s)) {
                name.remove_suffix(s.size());
                changed = true;
            }
        }
    }
    return name;
}

}  // namespace

std::optional<QuoteLine> parse_quote_line(std::string_view line) {
    std::string t(line);
    replace_all(t, "\u4E28", "|");
    replace_all(t, "\uFF1A", ":");

    std::vector<int64_t> prices;
    size_t head_end = std::string::npos;  // first marker, priced or not
    size_t last_price_end = 0;
    size_t pos = 0;
    // Pages hand over up to 16 MiB of lines, so the marker search leans on memchr for the
    // marker's first byte.
    const char* data = t.data();
    while (true) {
        const void* lead = std::memchr(data + pos, kPriceMarker[0], t.size() - pos);
        if (!lead) break;
        size_t marker = static_cast<size_t>(static_cast<const char*>(lead) - data);
        if (t.size() - marker < kPriceMarker.size() ||
            std::memcmp(data + marker, kPriceMarker.data(), kPriceMarker.size()) != 0) {
            pos = marker + 1;
            continue;
        }
        if (head_end == std::string::npos) head_end = marker;
        size_t run_start = marker + kPriceMarker.size();
        size_t run_end = run_start;
        while (run_end < t.size() && is_run_char(data[run_end])) ++run_end;
        if (auto value = run_value(std::string_view(data + run_start, run_end - run_start))) {
            prices.push_back(*value);
            last_price_end = run_end;
        }
        pos = run_end;
    }
    if (prices.empty()) return std::nullopt;

    std::string_view view(t);
    std::string_view head = trim(view.substr(0, head_end));
    std::string_view note = drop_leading(view.substr(last_price_end), is_tail_separator);
    for (std::string_view tag : kTagWords) {
        if (note.starts_with(tag)) {
            note = drop_leading(note.substr(tag.size()), is_after_tag_separator);
        }
    }

    std::string_view left = head;
    std::string_view right;
    if (size_t bar = head.find('|'); bar != std::string_view::npos) {
        left = trim(head.substr(0, bar));
        right = trim(head.substr(bar + 1));
    }
    if (size_t colon = left.find(':'); colon != std::string_view::npos) {
        left = trim(left.substr(colon + 1));
    }

    QuoteLine out;
    out.name = std::string(strip_name_symbols(trim(left)));
    out.spec = std::string(trim(right));
    out.prices = std::move(prices);
    out.note = std::string(note);
    return out;
}

}  // namespace trelvo
