// Rows whose items are centred vertically, and right-to-left regions.
//
// A row places each item itself (SetCursorScreenPos) instead of chaining SameLine, so an
// item's height never shifts the next one: every item is centred on the row's height of
// the last frame (or the caller's minimum), kept in the window's storage. A change of
// height asks for another frame.
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/kit/kit_state.h"

namespace trelvo::kit {

namespace {

struct Row {
    bool right_to_left = false;
    float top = 0.f;      // screen y of the row's top edge
    float height = 0.f;   // last frame's height, the one items are centred on
    float next_x = 0.f;   // left to right: next item's left edge; else its right edge
    float tallest = 0.f;  // this frame's tallest item
    bool first = true;
    bool pending = false;  // a row_item drawn by the caller, not yet accounted for
};

// Rows open within one call on the UI thread; nothing outlives the call.
std::vector<Row>& rows() {
    static std::vector<Row> stack;
    return stack;
}

float spacing() {
    return ImGui::GetStyle().ItemSpacing.x;
}

// Accounts for the item just drawn.
void placed() {
    if (rows().empty()) return;
    Row& row = rows().back();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    row.next_x = row.right_to_left ? min.x : max.x;
    row.tallest = std::max(row.tallest, max.y - min.y);
    row.first = false;
    row.pending = false;
}

// A caller-drawn item is still the last item whenever the row is next called.
void settle() {
    if (!rows().empty() && rows().back().pending) placed();
}

// Moves the cursor to where an item of `size` goes in the innermost row.
void place(Vec2 size, float extra_space = 0.f) {
    settle();
    if (rows().empty()) return;
    Row& row = rows().back();
    const float gap = row.first ? 0.f : spacing() + extra_space;
    const float x = row.right_to_left ? row.next_x - gap - size.x : row.next_x + gap;
    const float y = row.top + std::max(0.f, (row.height - size.y) / 2);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
}

float button_font_size(const RichText& text) {
    if (text.style == TextStyle::Body) return text.size > 0 ? text.size : kButtonSize;
    return text.resolved_size();
}

}  // namespace

void centered_row(std::string_view id, const std::function<void()>& body, float min_height) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id.data(), id.data() + id.size());
    // The tallest item and the row's height, both of the last frame: the minimum may change
    // between frames, so the height alone would not say what the items need.
    const ImGuiID height_key = ImHashStr("height", 0, key);
    const float last_tallest = storage->GetFloat(key, 0.f);
    const float height = std::max(min_height, last_tallest);
    const float last_height = storage->GetFloat(height_key, height);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    rows().push_back(Row{false, start.y, height, start.x});
    body();
    settle();
    const Row row = rows().back();
    rows().pop_back();
    const float new_height = std::max(min_height, row.tallest);
    storage->SetFloat(key, row.tallest);
    storage->SetFloat(height_key, new_height);
    // A panel that sizes itself to its content settles a frame after the content grew:
    // without input or a spinner that frame would never come.
    if (new_height != height || new_height != last_height) request_frame();
    // The row as one item of the enclosing layout.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(0.f, row.next_x - start.x), std::max(height, row.tallest)));
}

void right_to_left_region(std::string_view id, const std::function<void()>& body) {
    settle();
    Row outer{false, ImGui::GetCursorScreenPos().y, 0.f, ImGui::GetCursorScreenPos().x};
    if (!rows().empty()) outer = rows().back();
    const float left = outer.first ? outer.next_x : outer.next_x + spacing();
    ImGui::SetCursorScreenPos(ImVec2(left, outer.top));
    // A size of 0 would mean "fill" to ImGui; keep at least a pixel.
    const float width = std::max(1.f, ImGui::GetContentRegionAvail().x);
    const float height = std::max(1.f, outer.height);
    const std::string sid(id);
    ImGui::BeginChild(sid.c_str(), ImVec2(width, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    rows().push_back(Row{true, outer.top, outer.height, left + width});
    body();
    const float tallest = rows().back().tallest;
    rows().pop_back();
    ImGui::EndChild();
    if (!rows().empty()) {
        Row& row = rows().back();
        row.next_x = left + width;
        row.tallest = std::max(row.tallest, tallest);
        row.first = false;
    }
}

void row_label(const RichText& text) {
    place(text_size(text.text, text.resolved_size()));
    label(text);
    placed();
    detail::record_item(text.text, "label", vec2(ImGui::GetItemRectMin()),
                        vec2(ImGui::GetItemRectMax()));
}

Response row_button(std::string_view id, const RichText& text, Vec2 min_size) {
    const Vec2 label_size = text_size(text.text, button_font_size(text));
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    place(Vec2(std::max(min_size.x, label_size.x + pad.x * 2),
               std::max(min_size.y, label_size.y + pad.y * 2)));
    Response r = button(id, text, min_size);
    placed();
    return r;
}

float row_button_width(const RichText& text, Vec2 min_size) {
    const Vec2 label_size = text_size(text.text, button_font_size(text));
    return std::max(min_size.x, label_size.x + ImGui::GetStyle().FramePadding.x * 2);
}

float row_room(float after) {
    settle();
    if (rows().empty()) return ImGui::GetContentRegionAvail().x;
    const Row& row = rows().back();
    const float gap = row.first ? 0.f : spacing();
    const float after_room = after > 0.f ? after + spacing() : 0.f;
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float room = row.right_to_left ? row.next_x - window->WorkRect.Min.x
                                         : window->WorkRect.Max.x - row.next_x;
    return std::max(0.f, room - gap - after_room);
}

void row_item(float item_height, float extra_space) {
    if (rows().empty()) return;
    place(Vec2(0.f, item_height), extra_space);
    // Whole pixels keep frames and separator lines sharp.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, IM_FLOOR(at.y)));
    rows().back().pending = true;
}

void row_space(float points) {
    settle();
    if (rows().empty()) {
        add_space(points);
        return;
    }
    Row& row = rows().back();
    const float gap = row.first ? 0.f : spacing();
    row.next_x += row.right_to_left ? -(gap + points) : gap + points;
    row.first = true;  // the space already holds the gap before the next item
}

}  // namespace trelvo::kit
