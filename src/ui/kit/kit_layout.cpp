// Layout: spacing and separators, the cursor and the room left, the screen, the grid,
// scroll areas and unscrolled regions.
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "ui/kit/kit_state.h"

namespace trelvo::kit {

using detail::state;

namespace {

// Room between a scroll area's content and its scroll bar, in points.
constexpr float kScrollBarGap = 4.f;

}  // namespace

void add_space(float points) {
    // Exactly `points`: the gap the layout left after the item before stays, and none is
    // added after the space (a Dummy would add the item spacing once more). The space
    // counts as content, so a scroll area ending in one keeps it.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->DC.LayoutType == ImGuiLayoutType_Horizontal) {
        window->DC.CursorPos.x += points;
        window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, window->DC.CursorPos.x);
    } else {
        window->DC.CursorPos.y += points;
        window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
    }
}

void separator(float spacing) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, spacing));
    // On whole pixels, so that the line is one pixel row (two at 1.5 points a pixel) in its
    // exact colour.
    const detail::PixelStroke stroke = detail::pixel_stroke(1.f);
    const float y = stroke.from_edge_below(pos.y + spacing / 2);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + width, y),
                                        ImGui::GetColorU32(ImGuiCol_Separator), stroke.points());
}

void vertical_separator(float spacing) {
    const float height = ImGui::GetFrameHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(spacing, height));
    const detail::PixelStroke stroke = detail::pixel_stroke(1.f);
    const float x = stroke.from_edge_below(pos.x + spacing / 2);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, pos.y), ImVec2(x, pos.y + height),
                                        ImGui::GetColorU32(ImGuiCol_Separator), stroke.points());
}

void same_line(float spacing) {
    ImGui::SameLine(0.f, spacing);
}

void align_text_to_widgets() {
    ImGui::AlignTextToFramePadding();
}

Vec2 available_size() {
    return vec2(ImGui::GetContentRegionAvail());
}

float available_width() {
    return available_size().x;
}

Vec2 cursor_screen_pos() {
    return vec2(ImGui::GetCursorScreenPos());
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

float frame_height() {
    return ImGui::GetFrameHeight();
}

Vec2 window_area_size() {
    return vec2(ImGui::GetIO().DisplaySize);
}

Vec2 screen_min() {
    return vec2(ImGui::GetMainViewport()->Pos);
}

Vec2 screen_max() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return Vec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y);
}

Grid::Grid(std::string_view id, int columns, Vec2 spacing) : spacing_(spacing) {
    ImGui::PushID(id.data(), id.data() + id.size());
    key_ = ImGui::GetID("##grid_widths");
    widths_ = state().grid_widths[key_];
    widths_.resize(static_cast<size_t>(std::max(columns, 1)), 0.f);
    origin_ = vec2(ImGui::GetCursorScreenPos());
    row_top_ = row_bottom_ = origin_.y;
}

void Grid::close_cell() {
    if (!cell_open_) return;
    ImGui::EndGroup();
    cell_open_ = false;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const auto c = static_cast<size_t>(column_);
    if (c >= widths_.size()) widths_.resize(c + 1, 0.f);
    widths_[c] = std::max(widths_[c], max.x - min.x);
    row_bottom_ = std::max(row_bottom_, max.y);
}

void Grid::cell() {
    close_cell();
    ++column_;
    float x = origin_.x;
    for (int c = 0; c < column_; ++c) {
        x += (static_cast<size_t>(c) < widths_.size() ? widths_[static_cast<size_t>(c)] : 0.f) +
             spacing_.x;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, row_top_));
    ImGui::BeginGroup();
    cell_open_ = true;
}

void Grid::end_row() {
    close_cell();
    if (column_ < 0) return;
    row_top_ = row_bottom_ + spacing_.y;
    row_bottom_ = row_top_;
    column_ = -1;
}

Grid::~Grid() {
    close_cell();
    const float bottom = column_ < 0 ? std::max(origin_.y, row_top_ - spacing_.y) : row_bottom_;
    float width = 0.f;
    for (size_t c = 0; c < widths_.size(); ++c) {
        width += widths_[c] + (c > 0 ? spacing_.x : 0.f);
    }
    state().grid_widths[key_] = widths_;
    // The layout continues below the last row.
    ImGui::SetCursorScreenPos(im_vec2(origin_));
    ImGui::Dummy(ImVec2(width, bottom - origin_.y));
    ImGui::PopID();
}

void vertical_scroll_area(std::string_view id, float max_height,
                          const std::function<void()>& body) {
    const std::string sid(id);
    const ImGuiID key = ImGui::GetID(sid.c_str());
    auto& area = state().scroll_areas[key];
    const float limit = max_height > 0.f ? max_height : ImGui::GetContentRegionAvail().y;
    float height = area.content_height >= 0.f ? std::min(limit, area.content_height) : limit;
    // A child of height 0 would take all the room left; keep at least a pixel.
    height = std::max(height, 1.f);
    ImGui::BeginChild(sid.c_str(), ImVec2(0.f, height), false, ImGuiWindowFlags_None);
    // A child window has no padding, so its content would run up to the scroll bar.
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    if (child->ScrollbarY) {
        child->WorkRect.Max.x -= kScrollBarGap;
        child->ContentRegionRect.Max.x -= kScrollBarGap;
    }
    // Content measured with scroll_area_width before the bar came or went is laid out
    // for the wrong width: the next frame measures it again.
    if (child->ScrollbarY != area.scroll_bar) request_frame();
    area.scroll_bar = child->ScrollbarY;
    body();
    const float content_height = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
    // The area takes its new height in the next frame.
    if (content_height != area.content_height) request_frame();
    area.content_height = content_height;
    ImGui::EndChild();
}

float scroll_area_width(std::string_view id) {
    const std::string sid(id);
    const auto found = state().scroll_areas.find(ImGui::GetID(sid.c_str()));
    const float width = ImGui::GetContentRegionAvail().x;
    if (found == state().scroll_areas.end() || !found->second.scroll_bar) return width;
    return width - ImGui::GetStyle().ScrollbarSize - kScrollBarGap;
}

void scroll_to_rect_centered(Vec2 min, Vec2 max) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::SetScrollFromPosY(window, (min.y + max.y) / 2 - window->Pos.y, 0.5f);
}

void unscrolled_region(std::string_view id, Vec2 size, const std::function<void()>& body) {
    const std::string sid(id);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
    ImGui::BeginChild(sid.c_str(), im_vec2(size), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    body();
    ImGui::EndChild();
}

}  // namespace trelvo::kit
