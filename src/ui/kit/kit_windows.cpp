// Window area, wheel amount, width-limited wrapping, clipping and images.
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "common/text.h"
#include "ui/kit/kit_state.h"

namespace trelvo::kit {

using detail::FontScope;
using detail::note_text;

namespace {

// Chinese, Japanese and Korean characters and full-width forms: a line may break before
// and after each of them, as there are no spaces between their words.
bool is_wide(char32_t c) {
    // A single lower bound: every code point from U+2E80 upward counts as wide.
    return c >= 0x2E80;
}

float advance(ImFont* font, char32_t c, float size) {
    // Debian's ImGui has 16-bit characters: anything above draws as U+FFFD.
    const ImWchar shown = c > 0xFFFF ? ImWchar(0xFFFD) : static_cast<ImWchar>(c);
    // Scales the advance from the baked size to the size asked for. For example, an advance of 8
    // at a baked size of 16 gives 12 at size 24.
    return font->GetCharAdvance(shown) * size / font->FontSize;
}

}  // namespace

// Greedy wrapping. The last break chance is kept; when the next character would pass max_width,
// the line ends there, and the width already past the break carries over. For example, with each
// character 10 wide and max 50, "ab cdef" becomes "ab \ncdef". The space stays at the end of the
// first line, and a line with no break chance overflows.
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
            // The line feed is copied with its line; the next line starts fresh, with no break
            // chance and no width.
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
            // Only the width past the break moves to the new line; the current character is added
            // just below.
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

Vec2 window_area_size() {
    return vec2(ImGui::GetIO().DisplaySize);
}

float frame_height() {
    return ImGui::GetFrameHeight();
}

float wheel_points() {
    const ImGuiIO& io = ImGui::GetIO();
    // Returns 0 while Shift or Ctrl is held; otherwise the wheel notches are multiplied by
    // kWheelLinePoints.
    if (io.KeyShift || io.KeyCtrl) return 0.f;
    return io.MouseWheel * kWheelLinePoints;
}

Response filled_button(std::string_view id, const RichText& text, Color fill,
                       std::optional<Color> outline, Vec2 min_size) {
    // The fill stays the same while hovered and pressed: the look the caller chose.
    ImGui::PushStyleColor(ImGuiCol_Button, im_color_vec4(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_color_vec4(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_color_vec4(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, outline ? im_color_vec4(*outline) : ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, outline ? 1.f : 0.f);
    RichText look = text;
    if (!look.color && !look.weak) look.strong = true;
    const Response r = button(id, look, min_size);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    return r;
}

void label_wrapped_within(const RichText& text, float max_width) {
    note_text(text.text);
    detail::record_text(text.text);
    const float size = text.resolved_size();
    // The breaks are measured with the font baked nearest this size; the original text is noted
    // and recorded, not the wrapped copy.
    const std::string wrapped = wrap_text(text.text, size, max_width);
    FontScope font(size);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.resolved_color()));
    const auto shown = detail::im_text(wrapped);
    ImGui::TextUnformatted(shown.begin(), shown.end());
    ImGui::PopStyleColor();
}

void keep_next_window_inside(const WindowOptions& options, Vec2 size) {
    // Builds the name the window is opened with: its title plus "###" and its id source, or the
    // title again when that is empty.
    const std::string name =
        options.title + "###" + (options.id_source.empty() ? options.title : options.id_source);
    const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    const Vec2 area = window_area_size();
    if (!window) {
        // A new window would open at ImGui's default place; one that fills the area cannot.
        if (size.x >= area.x || size.y >= area.y) {
            ImGui::SetNextWindowPos(ImVec2(0.f, 0.f), ImGuiCond_Always);
        }
        return;
    }
    // Clamps the window into the area. For example, with an area 800 wide, a window 300 wide at x
    // 600 moves to 500; a window wider than the area goes to 0.
    const ImVec2 pos(std::max(0.f, std::min(window->Pos.x, area.x - size.x)),
                     std::max(0.f, std::min(window->Pos.y, area.y - size.y)));
    // The position is set only when clamping changed it, so a window already inside is left where
    // the user put it.
    if (pos.x != window->Pos.x || pos.y != window->Pos.y) {
        ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
    }
}

void unscrolled_region(std::string_view id, Vec2 size, const std::function<void()>& body) {
    const std::string sid(id);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
    ImGui::BeginChild(sid.c_str(), im_vec2(size), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    // The padding is read when the child begins, so the pop can come right after BeginChild.
    ImGui::PopStyleVar();
    body();
    // EndChild is called whatever BeginChild returned, as ImGui requires.
    ImGui::EndChild();
}

void detail::record_text(std::string_view text) {
    auto& s = detail::state();
    // The text is copied only while recording is on.
    if (s.record_items) s.texts.emplace_back(text);
}

const std::vector<std::string>& recorded_texts() {
    return detail::state().texts;
}

void record_painted_item(std::string_view label, const Response& region) {
    // The numeric item id, as decimal text, is recorded as the id.
    const std::string id = std::to_string(region.id);
    detail::record_item(label, id, region.min, region.max);
}

}  // namespace trelvo::kit
