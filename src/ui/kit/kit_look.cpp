// The look: ImGui's light style, opaque windows, and the adjustments made once at start-up
// on top of it. The program's own colours (white tiles, near-black text, light bands) are
// drawn for a light background; on ImGui's dark default they could not be read.
#include <algorithm>
#include <cmath>

#include "ui/kit/kit_state.h"

namespace trelvo::kit {

namespace {

// Text that is not large must reach this contrast against its background (WCAG AA).
constexpr float kReadableContrast = 4.5f;

float channel_luminance(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float luminance(const ImVec4& c) {
    return 0.2126f * channel_luminance(c.x) + 0.7152f * channel_luminance(c.y) +
           0.0722f * channel_luminance(c.z);
}

float contrast(const ImVec4& a, const ImVec4& b) {
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

ImVec4 mix(const ImVec4& from, const ImVec4& to, float t) {
    return ImVec4(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                  from.z + (to.z - from.z) * t, 1.f);
}

ImVec4 opaque(ImVec4 c) {
    c.w = 1.f;
    return c;
}

ImVec4 window_background() {
    return opaque(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
}

}  // namespace

void apply_look() {
    ImGuiStyle style = ImGui::GetStyle();
    ImGui::StyleColorsLight(&style);
    // Nothing behind a window or a popup may show through it (the page under the viewer).
    style.Colors[ImGuiCol_WindowBg] = opaque(style.Colors[ImGuiCol_WindowBg]);
    style.Colors[ImGuiCol_PopupBg] = opaque(style.Colors[ImGuiCol_PopupBg]);

    style.ItemSpacing = ImVec2(8.f, 6.f);
    // ImGui scroll bars always take room beside the content, sit flush with the window's
    // edge and are drawn in the normal (not the foreground) colours; only their width and
    // minimum handle length need setting. The gap between content and bar is kept by the
    // scroll areas themselves (vertical_scroll_area), as a child window has no padding.
    style.ScrollbarSize = 12.f;
    style.GrabMinSize = 12.f;
    // Outlines of non-interactive widgets: separators, panel and window borders.
    const ImVec4 black(0.f, 0.f, 0.f, 1.f);
    style.Colors[ImGuiCol_Separator] = black;
    style.Colors[ImGuiCol_Border] = black;
    style.WindowBorderSize = 1.f;
    style.ChildBorderSize = 1.f;
    style.PopupBorderSize = 1.f;
    // Frames (buttons, check boxes, text boxes) are near the background's own lightness;
    // a 1-point outline in the border colour is what sets them apart from it.
    style.FrameBorderSize = 1.f;
    // The light style's translucent blue button fill leaves the title's blue text at
    // 2.7:1. White, a pale blue when hovered and a deeper one when pressed keep every text
    // the program puts on a default button readable: the title's blue at 3:1 or more,
    // near-black text far above 4.5:1.
    style.Colors[ImGuiCol_Button] = ImVec4(1.f, 1.f, 1.f, 1.f);
    style.Colors[ImGuiCol_ButtonHovered] = ImVec4(225 / 255.f, 236 / 255.f, 252 / 255.f, 1.f);
    style.Colors[ImGuiCol_ButtonActive] = ImVec4(200 / 255.f, 220 / 255.f, 250 / 255.f, 1.f);
    // The check mark reads on the box's white fill (the light style's is 3.0:1).
    style.Colors[ImGuiCol_CheckMark] = ImVec4(26 / 255.f, 115 / 255.f, 232 / 255.f, 1.f);
    // The fill and weak fill of non-interactive widgets have no counterpart: every ImGui
    // item with a fill (frames, buttons, headers, tabs, scroll bars) is interactive, and the
    // non-interactive ones (text, separators, borders) are glyphs and lines only. Giving a
    // black fill to any of the interactive ones would hide their text.
    ImGui::GetStyle() = style;
}

Color text_color() {
    return color_of(ImGui::GetColorU32(ImGuiCol_Text));
}

// Strong: as far from the background as a colour goes, on the text's side of it. On the
// light style that is the text colour itself, black.
Color strong_text_color() {
    const ImVec4 bg = window_background();
    const ImVec4 black(0.f, 0.f, 0.f, 1.f), white(1.f, 1.f, 1.f, 1.f);
    return color_of(
        ImGui::ColorConvertFloat4ToU32(contrast(bg, black) >= contrast(bg, white) ? black : white));
}

// Weak: the text colour moved towards the background, at most 40 % of the way and no
// further than it still reads (thin glyphs of small text come out lighter than the colour).
Color weak_text_color() {
    const ImVec4 text = opaque(ImGui::GetStyle().Colors[ImGuiCol_Text]);
    const ImVec4 bg = window_background();
    float t = 0.4f;
    while (t > 0.f && contrast(mix(text, bg, t), bg) < kReadableContrast) t -= 0.05f;
    return color_of(ImGui::ColorConvertFloat4ToU32(mix(text, bg, std::max(t, 0.f))));
}

// The style's accent colour (the check mark's), moved towards the text colour until it
// reads on the background.
Color hyperlink_color() {
    const ImVec4 accent = opaque(ImGui::GetStyle().Colors[ImGuiCol_CheckMark]);
    const ImVec4 text = opaque(ImGui::GetStyle().Colors[ImGuiCol_Text]);
    const ImVec4 bg = window_background();
    float t = 0.f;
    while (t < 1.f && contrast(mix(accent, text, t), bg) < kReadableContrast) t += 0.05f;
    return color_of(ImGui::ColorConvertFloat4ToU32(mix(accent, text, std::min(t, 1.f))));
}

float RichText::resolved_size() const {
    if (size > 0.f) return size;
    switch (style) {
        case TextStyle::Small:
            return kSmallSize;
        case TextStyle::Heading:
            return kHeadingSize;
        case TextStyle::Button:
            return kButtonSize;
        case TextStyle::Body:
            break;
    }
    return kBodySize;
}

Color RichText::resolved_color() const {
    if (color) return *color;
    if (strong) return strong_text_color();
    if (weak) return weak_text_color();
    return text_color();
}

}  // namespace trelvo::kit
