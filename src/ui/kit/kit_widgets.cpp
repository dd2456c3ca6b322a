// Labels, buttons, the hyperlink, tooltips, the spinner and allocated regions.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/kit/kit_state.h"

namespace trelvo::kit {

using detail::FontScope;
using detail::im_text;
using detail::note_text;
using detail::state;

namespace {

// ImGui's id functions take NUL-terminated strings, which a string_view does not promise, so the
// text is copied.
std::string zstr(std::string_view text) {
    return std::string(text);
}

}  // namespace

Response allocate(std::string_view id, Vec2 size) {
    Response r;
    const std::string sid = zstr(id);
    // Returns true on the release frame of a primary click and on keyboard activation.
    r.clicked =
        ImGui::InvisibleButton(sid.c_str(), ImVec2(std::max(size.x, 1.f), std::max(size.y, 1.f)));
    r.id = ImGui::GetItemID();
    r.min = vec2(ImGui::GetItemRectMin());
    r.max = vec2(ImGui::GetItemRectMax());
    // An allocated region has no visible label, so its id is recorded as the label too.
    detail::record_item(id, id, r.min, r.max);
    r.hovered = ImGui::IsItemHovered();
    // Counts any right-button release while the pointer is over the item, wherever the press
    // began.
    r.secondary_clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    const ImGuiIO& io = ImGui::GetIO();
    // True only on frames where the item is held and the mouse moved; drag_delta keeps its default
    // on other frames.
    r.dragged = ImGui::IsItemActive() && (io.MouseDelta.x != 0.f || io.MouseDelta.y != 0.f);
    if (r.dragged) r.drag_delta = vec2(io.MouseDelta);
    return r;
}

void label(const RichText& text) {
    // Codepoints are noted before the font scope opens; shown must outlive the TextUnformatted
    // call, since it may own the translated copy.
    const auto shown = im_text(text.text);
    detail::record_text(text.text);
    FontScope font(text.resolved_size());
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.resolved_color()));
    ImGui::TextUnformatted(shown.begin(), shown.end());
    // The colour is popped before FontScope's destructor restores the previous font, so pushes and
    // pops stay nested.
    ImGui::PopStyleColor();
}

void label_wrapped(const RichText& text) {
    const auto shown = im_text(text.text);
    detail::record_text(text.text);
    FontScope font(text.resolved_size());
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.resolved_color()));
    // A wrap position of 0 makes ImGui wrap at the right edge of the current content region.
    ImGui::PushTextWrapPos(0.f);
    ImGui::TextUnformatted(shown.begin(), shown.end());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void label_wrapped_within(const RichText& text, float max_width) {
    note_text(text.text);
    detail::record_text(text.text);
    const float size = text.resolved_size();
    // Wraps with this layer's break rules (after separators and around wide characters), then
    // hands ImGui the text with explicit line feeds.
    const std::string wrapped = wrap_text(text.text, size, max_width);
    FontScope font(size);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.resolved_color()));
    const auto shown = detail::im_text(wrapped);
    ImGui::TextUnformatted(shown.begin(), shown.end());
    ImGui::PopStyleColor();
}

void heading(std::string_view text) {
    label(RichText(text).as(TextStyle::Heading));
}

IdScope::IdScope(std::string_view id) {
    // Pushes the id by begin and end pointers, so the view needs no terminator; every IdScope must
    // be destroyed to pop it.
    ImGui::PushID(id.data(), id.data() + id.size());
}

// Lets items drawn in a loop share labels but differ by index.
IdScope::IdScope(size_t index) {
    ImGui::PushID(static_cast<int>(index));
}

IdScope::~IdScope() {
    ImGui::PopID();
}

Response button(std::string_view id, const RichText& text, Vec2 min_size) {
    const auto shown = im_text(text.text);
    Response r;
    {
        // Body text without an explicit size uses the button size; other styles use their own
        // resolved size.
        FontScope font(text.style == TextStyle::Body ? (text.size > 0 ? text.size : kButtonSize)
                                                     : text.resolved_size());
        // The true argument makes the measurement stop at a "##" in the label, as ImGui's own
        // button label does.
        const ImVec2 label_size = ImGui::CalcTextSize(shown.begin(), shown.end(), true);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        // Label plus padding on both sides, but never under min_size. For example, a 40×16 label
        // with 8×4 padding gives 56×24.
        const ImVec2 size(std::max(min_size.x, label_size.x + pad.x * 2),
                          std::max(min_size.y, label_size.y + pad.y * 2));
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.resolved_color()));
        // "###" keeps the label visible while the id alone makes the identity.
        const std::string sid = shown.str() + "###" + zstr(id);
        r.clicked = ImGui::Button(sid.c_str(), size);
        ImGui::PopStyleColor();
    }
    // Read after the font scope has closed; these calls still describe the last item submitted,
    // the button.
    r.id = ImGui::GetItemID();
    r.min = vec2(ImGui::GetItemRectMin());
    r.max = vec2(ImGui::GetItemRectMax());
    detail::record_item(text.text, id, r.min, r.max);
    r.hovered = ImGui::IsItemHovered();
    r.secondary_clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    return r;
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
    // Shown as strong unless the caller chose a colour or weak text.
    if (!look.color && !look.weak) look.strong = true;
    const Response r = button(id, look, min_size);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    return r;
}

Response hyperlink_to(std::string_view id, const RichText& text, const std::string& url) {
    Response r;
    const float font_size = text.resolved_size();
    // The clickable area is exactly the measured text at its resolved size.
    const ImVec2 size = im_vec2(text_size(text.text, font_size));
    const std::string sid = zstr(id);
    // Taken before InvisibleButton moves the cursor, so the text is painted over the button's
    // rectangle.
    const Vec2 pos = vec2(ImGui::GetCursorScreenPos());
    // A middle click opens too, always in a new tab.
    const bool pressed = ImGui::InvisibleButton(
        sid.c_str(), size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
    // A press that comes with a middle-button release is a middle click; clicked reports only the
    // other presses.
    const bool middle = pressed && ImGui::IsMouseReleased(ImGuiMouseButton_Middle);
    r.clicked = pressed && !middle;
    r.id = ImGui::GetItemID();
    r.min = vec2(ImGui::GetItemRectMin());
    r.max = vec2(ImGui::GetItemRectMax());
    detail::record_item(text.text, id, r.min, r.max);
    r.hovered = ImGui::IsItemHovered();
    const Color color = text.color ? *text.color : hyperlink_color();
    paint_text(painter(), pos, Anchor::LeftTop, text.text, font_size, color);
    if (r.hovered) {
        // Drawn 1 point above the bottom edge, so the underline stays inside the item's rectangle.
        ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x, r.max.y - 1),
                                            ImVec2(r.max.x, r.max.y - 1), im_color(color), 1.f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        hover_text(url);
    }
    if (pressed) {
        const ImGuiIO& io = ImGui::GetIO();
        // Any press replaces an earlier request from the same frame. A middle click or any held
        // modifier key asks for a new tab.
        state().open_url =
            OpenUrlRequest{url, middle || io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper};
    }
    return r;
}

void hover_text(std::string_view text) {
    // Applies to the last submitted item, so it must follow the item it describes.
    if (!ImGui::IsItemHovered()) return;
    const auto shown = im_text(text);
    ImGui::BeginTooltip();
    {
        FontScope font(kBodySize);
        ImGui::TextUnformatted(shown.begin(), shown.end());
    }
    ImGui::EndTooltip();
}

void spinner(float size) {
    // A size of 0 or less takes the frame height.
    if (size <= 0.f) size = ImGui::GetFrameHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    // Asked even when the spinner is scrolled out of sight, before the visibility check.
    request_frame();
    if (!ImGui::IsItemVisible()) return;
    const float radius = size / 2 - 1.f;
    const ImVec2 centre(pos.x + size / 2, pos.y + size / 2);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathClear();
    // A three-quarter arc, turning at 6 radians a second, in 24 segments. For example, size 18
    // gives radius 8 and a 2-point stroke, keeping the stroke inside the reserved square.
    draw->PathArcTo(centre, radius, start, start + 3.f * IM_PI / 2.f, 24);
    draw->PathStroke(im_color(strong_text_color()), 0, std::max(1.f, size / 9.f));
}

}  // namespace trelvo::kit
