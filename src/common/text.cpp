/*
 * Byte-level UTF-8 work for the program. One table of lead bytes drives both the strict validator
 * and the tolerant decoder, and the decoder in turn feeds the white-space trims. The rest is ASCII
 * case folding, line splitting and pattern filling. Functions that return string_view point into
 * their argument, which must outlive them.
 */
#include "common/text.h"

namespace trelvo {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

char32_t decode_utf8_at(std::string_view text, size_t pos, size_t* len) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    *len = 1;
    if (b0 < 0x80) return b0;
    const auto lead = utf8_lead(b0);
    // A sequence cut short by the text's end counts as invalid: for "\xE4\xB8" at 0, 0 + 2 >= 2
    // gives U+FFFD with length 1.
    if (!lead || pos + lead->continuation_bytes >= text.size()) return 0xFFFD;
    // The mask keeps the lead's payload bits: 0x1F for two-byte, 0x0F for three-byte, 0x07 for
    // four-byte forms.
    char32_t c = b0 & (0x3F >> lead->continuation_bytes);
    unsigned char lower = lead->first_min, upper = lead->first_max;
    for (size_t i = 1; i <= lead->continuation_bytes; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        // On a mismatch `len` stays 1, so callers resume at the next byte. Worked example: E4 B8
        // AD gives 0x4, then 0x138, then 0x4E2D with length 3.
        if (b < lower || b > upper) return 0xFFFD;
        c = (c << 6) | (b & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    *len = lead->continuation_bytes + 1;
    return c;
}

std::string_view trim_start(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t len = 0;
        if (!is_white_space(decode_utf8_at(text, pos, &len))) break;
        pos += len;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        // Walks back over at most three continuation bytes. For U+3000 (E3 80 80), start moves
        // from 2 to 0.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
               end - start < 4) {
            --start;
        }
        size_t len = 0;
        char32_t c = decode_utf8_at(text, start, &len);
        // A decode that does not end exactly at `end` stops trimming. For example, a lone trailing
        // 0xA0 byte stays even though U+00A0 is white space.
        if (start + len != end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

void append_utf8(std::string& out, char32_t c) {
    // Chooses the form by magnitude alone, so 0x4E2D takes the three-byte branch and becomes E4 B8
    // AD.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<Utf8Lead> utf8_lead(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return Utf8Lead{1, 0x80, 0xBF};
    // The narrowed first ranges shut out overlong forms (E0, F0), surrogates (ED) and values past
    // U+10FFFF (F4). C0, C1 and F5 to FF start nothing.
    if (b == 0xE0) return Utf8Lead{2, 0xA0, 0xBF};
    // Must stay before the E1 to EF range, or ED would get the wide range and admit surrogates.
    if (b == 0xED) return Utf8Lead{2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return Utf8Lead{2, 0x80, 0xBF};
    if (b == 0xF0) return Utf8Lead{3, 0x90, 0xBF};
    if (b == 0xF4) return Utf8Lead{3, 0x80, 0x8F};
    if (b >= 0xF1 && b <= 0xF3) return Utf8Lead{3, 0x80, 0xBF};
    return std::nullopt;
}

bool is_valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const auto lead = utf8_lead(b);
        // Same truncation rule as decode_utf8_at: a lead needing more bytes than remain fails.
        if (!lead || i + lead->continuation_bytes >= s.size()) return false;
        unsigned char lower = lead->first_min, upper = lead->first_max;
        for (size_t k = 1; k <= lead->continuation_bytes; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if (c < lower || c > upper) return false;
            lower = 0x80;
            upper = 0xBF;
        }
        i += lead->continuation_bytes + 1;
    }
    return true;
}

namespace {
// Locale-independent, unlike std::tolower, so non-ASCII bytes are never changed.
char ascii_lower_char(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower_char(c);
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A to Z fold, so any bytes at or above 0x80 must match exactly.
        if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
    }
    return true;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only a '\r' before a found '\n' is dropped: "a\r\nb\r" gives "a" and "b\r".
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Past a final '\n' this equals the size, so no empty line is added.
        start = end + 1;
    }
    return lines;
}

std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    const std::string_view* next = values.begin();
    size_t from = 0;
    // Only the pattern is searched, never the values. fill_text("{} of {}", {"3"}) stops after one
    // value, and the tail appends as " of {}".
    for (size_t at = pattern.find("{}"); at != std::string_view::npos && next != values.end();
         at = pattern.find("{}", from)) {
        out.append(pattern.substr(from, at - from));
        out.append(*next++);
        from = at + 2;
    }
    out.append(pattern.substr(from));
    return out;
}

}  // namespace trelvo
