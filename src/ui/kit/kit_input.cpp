// Input widgets (selectable labels, the text box, the check box) and what the keyboard,
// the wheel and the pointer did this frame.
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>

#include "ui/kit/kit_state.h"

namespace trelvo::kit {

using detail::FontScope;
using detail::im_text;
using detail::state;

namespace {

// "text###id": the text shows, the id alone is the identity.
std::string labelled_id(std::string_view text, std::string_view id) {
    return std::string(text) + "###" + std::string(id);
}

Response last_item(std::string_view label, std::string_view id) {
    Response r;
    r.id = ImGui::GetItemID();
    r.min = vec2(ImGui::GetItemRectMin());
    r.max = vec2(ImGui::GetItemRectMax());
    r.hovered = ImGui::IsItemHovered();
    r.secondary_clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    detail::record_item(label, id, r.min, r.max);
    return r;
}

int resize_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

}  // namespace

Response selectable_label(std::string_view id, bool selected, const RichText& text) {
    const auto shown = im_text(text.text);
    bool clicked = false;
    {
        FontScope font(text.resolved_size());
        const ImVec2 size = ImGui::CalcTextSize(shown.begin(), shown.end(), true);
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.resolved_color()));
        clicked = ImGui::Selectable(labelled_id(shown.view(), id).c_str(), selected, 0, size);
        ImGui::PopStyleColor();
    }
    Response r = last_item(text.text, id);
    r.clicked = clicked;
    return r;
}

InputResponse text_box(std::string_view id, std::string& text, std::string_view hint, float width,
                       bool request_focus) {
    // What the user types here shows at the box's size: the page's characters wait there.
    detail::typed_text_size(kBodySize);
    const std::string label = "##" + std::string(id);
    const std::string hint_z = im_text(hint).str();
    InputResponse out;
    {
        FontScope font(kBodySize);
        const ImGuiID box_id = ImGui::GetID(label.c_str());
        // Read before the box runs: an Enter that ends the editing clears the active id.
        const bool had_focus = ImGui::GetActiveID() == box_id;
        // ImGui edits its own copy while the box is active and would write it back over a
        // text changed elsewhere (a new page empties the search); let it go and take the
        // focus again, so the box reads the new text.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID shown_key = ImHashStr("##shown", 0, box_id);
        const auto shown = static_cast<int>(ImHashData(text.data(), text.size()));
        bool refocus = false;
        if (had_focus && storage->GetInt(shown_key, shown) != shown) {
            ImGui::ClearActiveID();
            refocus = true;
        }
        ImGui::SetNextItemWidth(width);
        if (text.capacity() < 16) text.reserve(16);
        out.changed = ImGui::InputTextWithHint(
            label.c_str(), hint_z.c_str(), text.data(), text.capacity() + 1,
            ImGuiInputTextFlags_CallbackResize, resize_callback, &text);
        // The edited text goes to ImGui as it is: stand-ins would be written back into it.
        // Noted after the edit, so a typed character the atlas lacks marks this frame.
        detail::note_text(text, kBodySize);
        out.has_focus = ImGui::IsItemActive();
        out.enter_pressed = had_focus && key_pressed(Key::Enter);
        // ImGui ends the editing on Enter; the box takes the focus back, so that the next
        // Enter reaches it too.
        if (out.enter_pressed) {
            refocus = true;
            request_frame();
        }
        if (request_focus || refocus) ImGui::SetKeyboardFocusHere(-1);
        storage->SetInt(shown_key, static_cast<int>(ImHashData(text.data(), text.size())));
    }
    out.item = last_item(id, id);
    return out;
}

InputResponse check_box(std::string_view id, bool& value, const RichText& text) {
    const auto shown = im_text(text.text);
    InputResponse out;
    {
        FontScope font(text.resolved_size());
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.resolved_color()));
        out.changed = ImGui::Checkbox(labelled_id(shown.view(), id).c_str(), &value);
        ImGui::PopStyleColor();
    }
    out.item = last_item(text.text, id);
    out.item.clicked = out.changed;
    return out;
}

bool key_pressed(Key key) {
    switch (key) {
        case Key::Enter:
            return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), true) ||
                   ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), true);
        case Key::F:
            // ImGui 1.86 names no letter keys but A, C, V, X, Y, Z; the platform back end
            // stores letters under their upper-case ASCII code.
            return ImGui::IsKeyPressed('F', true);
    }
    return false;
}

bool ctrl_held() {
    return ImGui::GetIO().KeyCtrl;
}

float wheel_points() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyShift || io.KeyCtrl) return 0.f;
    return io.MouseWheel * kWheelLinePoints;
}

std::optional<Vec2> pointer_position() {
    if (!ImGui::IsMousePosValid()) return std::nullopt;
    return vec2(ImGui::GetIO().MousePos);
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

}  // namespace trelvo::kit
