// Measuring text: sizes, line heights, wrapped rows, wrapping at a width and eliding.
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "ui/kit/kit_state.h"

namespace trelvo::kit {

using detail::im_text;
using detail::note_text;

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Measured as painted: through the layer's text translation (emoji stand-ins).
float one_line_width(ImFont* font, float size, const char* begin, const char* end) {
    const auto shown = im_text(std::string_view(begin, static_cast<size_t>(end - begin)), size);
    return font->CalcTextSizeA(size, FLT_MAX, 0.f, shown.begin(), shown.end()).x;
}

// Chinese, Japanese and Korean characters and full-width forms: a line may break before
// and after each of them, as there are no spaces between their words.
bool is_wide(char32_t c) {
    return c >= 0x2E80;
}

float advance(ImFont* font, char32_t c, float size) {
    // Debian's ImGui has 16-bit characters: anything above draws as U+FFFD.
    const ImWchar shown = c > 0xFFFF ? ImWchar(0xFFFD) : static_cast<ImWchar>(c);
    return font->GetCharAdvance(shown) * size / font->FontSize;
}

}  // namespace

Vec2 text_size(std::string_view text, float size) {
    const auto shown = im_text(text);
    ImFont* font = detail::font_for_size(size);
    return vec2(font->CalcTextSizeA(size, FLT_MAX, 0.f, shown.begin(), shown.end()));
}

float line_height(float size) {
    // ImGui's text layout advances by the font size per row.
    return size;
}

// Breaks as ImGui's own wrapped text does (same word rule, blanks after a break skipped),
// but hands the rows out so that measuring and painting share one layout.
std::vector<TextRow> wrap_text_rows(std::string_view text, float size, float wrap_width) {
    note_text(text);
    ImFont* font = detail::font_for_size(size);
    const float scale = size / font->FontSize;
    const char* const base = text.data();
    const char* const end = base + text.size();
    std::vector<TextRow> rows;
    const char* s = base;
    while (s < end) {
        const char* line_end = static_cast<const char*>(std::memchr(s, '\n', end - s));
        if (!line_end) line_end = end;
        const char* brk = line_end;
        if (s < line_end) {
            brk = font->CalcWordWrapPositionA(scale, s, line_end, std::max(wrap_width, 0.f));
            // A first character wider than the wrap width still takes a row of its own.
            if (brk <= s) {
                size_t len = 1;
                decode_utf8_at(text, static_cast<size_t>(s - base), &len);
                brk = std::min(s + len, line_end);
            }
        }
        rows.push_back(TextRow{static_cast<size_t>(s - base), static_cast<size_t>(brk - base),
                               one_line_width(font, size, s, brk)});
        s = brk;
        if (s < line_end) {
            while (s < line_end && is_blank(*s)) ++s;
        }
        if (s == line_end && s < end) ++s;  // the line feed ends this line's rows
    }
    if (rows.empty()) rows.push_back(TextRow{});
    return rows;
}

float wrapped_text_height(std::string_view text, float size, float wrap_width) {
    return static_cast<float>(wrap_text_rows(text, size, wrap_width).size()) * line_height(size);
}

std::string wrap_text(std::string_view text, float size, float max_width) {
    ImFont* font = detail::font_for_size(size);
    std::string out;
    size_t line_start = 0;
    size_t break_at = std::string_view::npos;  // last place the current line may end
    float width = 0.f, width_at_break = 0.f;
    char32_t prev = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t len = 1;
        const char32_t c = decode_utf8_at(text, pos, &len);
        if (c == '\n') {
            out.append(text.substr(line_start, pos + len - line_start));
            pos += len;
            line_start = pos;
            break_at = std::string_view::npos;
            width = 0.f;
            prev = 0;
            continue;
        }
        // Paths and addresses break after their separators too.
        if (pos > line_start &&
            (prev == ' ' || prev == '/' || prev == '\\' || is_wide(prev) || is_wide(c))) {
            break_at = pos;
            width_at_break = width;
        }
        const float w = advance(font, c, size);
        if (width + w > max_width && break_at != std::string_view::npos) {
            out.append(text.substr(line_start, break_at - line_start));
            out += '\n';
            line_start = break_at;
            width -= width_at_break;
            break_at = std::string_view::npos;
        }
        width += w;
        prev = c;
        pos += len;
    }
    out.append(text.substr(line_start));
    return out;
}

std::string elide_to_width(std::string_view text, float size, float max_width) {
    note_text(text);
    ImFont* font = detail::font_for_size(size);
    const char* begin = text.data();
    if (one_line_width(font, size, begin, begin + text.size()) <= max_width) {
        return std::string(text);
    }
    static constexpr std::string_view kEllipsis = "…";
    note_text(kEllipsis);
    const float room =
        max_width - one_line_width(font, size, kEllipsis.data(), kEllipsis.data() + 3);
    // Character starts; widths of prefixes grow with their length, so a binary search
    // finds the longest prefix that fits.
    std::vector<size_t> cuts{0};
    for (size_t pos = 0; pos < text.size();) {
        size_t len = 1;
        decode_utf8_at(text, pos, &len);
        pos += len;
        cuts.push_back(pos);
    }
    size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (one_line_width(font, size, begin, begin + cuts[mid]) <= room) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return std::string(text.substr(0, cuts[lo])) + std::string(kEllipsis);
}

uint64_t text_layout_generation() {
    return detail::state().fonts.generation;
}

}  // namespace trelvo::kit
