// Wrapped text, elided text, images, the layout cursor and the pointer tests of the views
// that lay out and paint their own content.
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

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

}  // namespace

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

float paint_wrapped_text(Painter painter, Vec2 pos, std::string_view text, float size,
                         float wrap_width, Color color, std::optional<Color> background) {
    ImDrawList* draw = draw_list(painter);
    const std::vector<TextRow> rows = wrap_text_rows(text, size, wrap_width);
    ImFont* font = detail::font_for_size(size);
    const float step = line_height(size);
    float y = pos.y;
    for (const TextRow& row : rows) {
        if (background && row.width > 0.f) {
            draw->AddRectFilled(ImVec2(pos.x, y), ImVec2(pos.x + row.width, y + step),
                                im_color(*background));
        }
        if (row.end > row.begin) {
            const auto shown = im_text(text.substr(row.begin, row.end - row.begin), size);
            draw->AddText(font, size, ImVec2(pos.x, y), im_color(color), shown.begin(),
                          shown.end());
        }
        y += step;
    }
    return y - pos.y;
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

void paint_image(Painter painter, const Texture& texture, Vec2 min, Vec2 max) {
    draw_list(painter)->AddImage(im_texture(texture), im_vec2(min), im_vec2(max), ImVec2(0.f, 0.f),
                                 ImVec2(1.f, 1.f), IM_COL32_WHITE);
}

Vec2 cursor_screen_pos() {
    return vec2(ImGui::GetCursorScreenPos());
}

float available_width() {
    return available_size().x;
}

float item_spacing_y() {
    return ImGui::GetStyle().ItemSpacing.y;
}

Vec2 reserve(Vec2 size) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(im_vec2(size));
    return vec2(pos);
}

void visible_rect(Vec2* min, Vec2* max) {
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    *min = vec2(clip.Min);
    *max = vec2(clip.Max);
}

bool pointer_over_visible(Vec2 min, Vec2 max) {
    // HoveredWindow is the topmost window under the pointer: a floating window above this
    // region takes the pointer from it.
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
           ImGui::IsMouseHoveringRect(im_vec2(min), im_vec2(max), true);
}

std::optional<Vec2> secondary_release_position() {
    if (!ImGui::IsMouseReleased(ImGuiMouseButton_Right) || !ImGui::IsMousePosValid()) {
        return std::nullopt;
    }
    return vec2(ImGui::GetIO().MousePos);
}

uint64_t text_layout_generation() {
    return detail::state().fonts.generation;
}

}  // namespace trelvo::kit
