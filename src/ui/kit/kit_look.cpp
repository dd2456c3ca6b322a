// The look adjustments made once at start-up, on whatever style ImGui has.
#include "ui/kit/kit_state.h"

namespace trelvo::kit {

void apply_look() {
    ImGuiStyle style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(8.f, 6.f);
    // ImGui scroll bars always take room beside the content and sit flush with the
    // window's edge; only their width and minimum handle length need setting.
    style.ScrollbarSize = 12.f;
    style.GrabMinSize = 12.f;
    // Outlines of non-interactive widgets: separators, panel and window borders.
    const ImVec4 black(0.f, 0.f, 0.f, 1.f);
    style.Colors[ImGuiCol_Separator] = black;
    style.Colors[ImGuiCol_Border] = black;
    style.WindowBorderSize = 1.f;
    style.ChildBorderSize = 1.f;
    style.PopupBorderSize = 1.f;
    ImGui::GetStyle() = style;
}

ImU32 text_color() {
    return ImGui::GetColorU32(ImGuiCol_Text);
}

ImU32 strong_text_color() {
    return IM_COL32(255, 255, 255, 255);
}

ImU32 weak_text_color() {
    return ImGui::GetColorU32(ImGuiCol_TextDisabled);
}

ImU32 hyperlink_color() {
    return IM_COL32(90, 170, 255, 255);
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

ImU32 RichText::resolved_color() const {
    if (color) return color->packed();
    if (strong) return strong_text_color();
    if (weak) return weak_text_color();
    return text_color();
}

}  // namespace trelvo::kit
