// Labels, buttons, hyperlink, spinner, allocation, painters and scroll areas.
#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "ui/kit/kit_state.h"

namespace trelvo::kit {

using detail::FontScope;
using detail::im_text;
using detail::state;

namespace {

// Room between a scroll area's content and its scroll bar, in points.
constexpr float kScrollBarGap = 4.f;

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
    detail::record_item(id, id, r.min, r.max);
    r.hovered = ImGui::IsItemHovered();
    r.secondary_clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    const ImGuiIO& io = ImGui::GetIO();
    r.dragged = ImGui::IsItemActive() && (io.MouseDelta.x != 0.f || io.MouseDelta.y != 0.f);
    if (r.dragged) r.drag_delta = vec2(io.MouseDelta);
    return r;
}

void label(const RichText& text) {
    const auto shown = im_text(text.text);
    detail::record_text(text.text);
    FontScope font(text.resolved_size());
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.resolved_color()));
    ImGui::TextUnformatted(shown.begin(), shown.end());
    ImGui::PopStyleColor();
}

void label_wrapped(const RichText& text) {
    const auto shown = im_text(text.text);
    detail::record_text(text.text);
    FontScope font(text.resolved_size());
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.resolved_color()));
    ImGui::PushTextWrapPos(0.f);
    ImGui::TextUnformatted(shown.begin(), shown.end());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void heading(std::string_view text) {
    label(RichText(text).as(TextStyle::Heading));
}

IdScope::IdScope(std::string_view id) {
    ImGui::PushID(id.data(), id.data() + id.size());
}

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
        FontScope font(text.style == TextStyle::Body ? (text.size > 0 ? text.size : kButtonSize)
                                                     : text.resolved_size());
        const ImVec2 label_size = ImGui::CalcTextSize(shown.begin(), shown.end(), true);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        const ImVec2 size(std::max(min_size.x, label_size.x + pad.x * 2),
                          std::max(min_size.y, label_size.y + pad.y * 2));
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.resolved_color()));
        // "###" keeps the label visible while the id alone makes the identity.
        const std::string sid = shown.str() + "###" + zstr(id);
        r.clicked = ImGui::Button(sid.c_str(), size);
        ImGui::PopStyleColor();
    }
    r.id = ImGui::GetItemID();
    r.min = vec2(ImGui::GetItemRectMin());
    r.max = vec2(ImGui::GetItemRectMax());
    detail::record_item(text.text, id, r.min, r.max);
    r.hovered = ImGui::IsItemHovered();
    r.secondary_clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    return r;
}

Response hyperlink_to(std::string_view id, const RichText& text, const std::string& url) {
    Response r;
    const float font_size = text.resolved_size();
    const ImVec2 size = im_vec2(text_size(text.text, font_size));
    const std::string sid = zstr(id);
    const Vec2 pos = vec2(ImGui::GetCursorScreenPos());
    // A middle click opens too, always in a new tab.
    const bool pressed = ImGui::InvisibleButton(
        sid.c_str(), size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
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
        ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x, r.max.y - 1),
                                            ImVec2(r.max.x, r.max.y - 1), im_color(color), 1.f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        hover_text(url);
    }
    if (pressed) {
        const ImGuiIO& io = ImGui::GetIO();
        state().open_url =
            OpenUrlRequest{url, middle || io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper};
    }
    return r;
}

void hover_text(std::string_view text) {
    if (!ImGui::IsItemHovered()) return;
    const auto shown = im_text(text);
    ImGui::BeginTooltip();
    {
        FontScope font(kBodySize);
        ImGui::TextUnformatted(shown.begin(), shown.end());
    }
    ImGui::EndTooltip();
}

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

void spinner(float size) {
    if (size <= 0.f) size = ImGui::GetFrameHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    request_frame();
    if (!ImGui::IsItemVisible()) return;
    const float radius = size / 2 - 1.f;
    const ImVec2 centre(pos.x + size / 2, pos.y + size / 2);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathClear();
    draw->PathArcTo(centre, radius, start, start + 3.f * IM_PI / 2.f, 24);
    draw->PathStroke(im_color(strong_text_color()), 0, std::max(1.f, size / 9.f));
}

Vec2 text_size(std::string_view text, float size) {
    const auto shown = im_text(text);
    ImFont* font = detail::font_for_size(size);
    return vec2(font->CalcTextSizeA(size, FLT_MAX, 0.f, shown.begin(), shown.end()));
}

Vec2 paint_text(Painter painter, Vec2 pos, Anchor anchor, std::string_view text, float size,
                Color color) {
    const auto shown = im_text(text);
    ImFont* font = detail::font_for_size(size);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.f, shown.begin(), shown.end());
    ImVec2 min = im_vec2(pos);
    switch (anchor) {
        case Anchor::LeftTop:
            break;
        case Anchor::LeftCenter:
            min.y -= extent.y / 2;
            break;
        case Anchor::CenterCenter:
            min.x -= extent.x / 2;
            min.y -= extent.y / 2;
            break;
        case Anchor::RightCenter:
            min.x -= extent.x;
            min.y -= extent.y / 2;
            break;
        case Anchor::CenterTop:
            min.x -= extent.x / 2;
            break;
    }
    draw_list(painter)->AddText(font, size, min, im_color(color), shown.begin(), shown.end());
    return vec2(min);
}

void paint_rect_filled(Painter painter, Vec2 min, Vec2 max, float radius, Color fill) {
    draw_list(painter)->AddRectFilled(im_vec2(min), im_vec2(max), im_color(fill), radius);
}

void paint_rect_stroke(Painter painter, Vec2 min, Vec2 max, float radius, float width,
                       Color stroke) {
    // The stroke covers exactly the outermost whole pixel rows and columns of the rectangle.
    const detail::PixelStroke pixels = detail::pixel_stroke(width);
    const ImVec2 a(pixels.from_edge(min.x), pixels.from_edge(min.y));
    const ImVec2 b(pixels.to_edge(max.x), pixels.to_edge(max.y));
    draw_list(painter)->AddRect(a, b, im_color(stroke), radius, 0, pixels.points());
}

void paint_card(Painter painter, Vec2 min, Vec2 max, float radius, Color fill, float stroke_width,
                Color stroke) {
    paint_rect_filled(painter, min, max, radius, fill);
    if (stroke_width > 0.f) paint_rect_stroke(painter, min, max, radius, stroke_width, stroke);
}

Painter painter() {
    return painter_of(ImGui::GetWindowDrawList());
}

Painter tooltip_layer_painter(std::string_view) {
    return painter_of(ImGui::GetForegroundDrawList());
}

void vertical_scroll_area(std::string_view id, float max_height,
                          const std::function<void()>& body) {
    const std::string sid = zstr(id);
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
    const std::string sid = zstr(id);
    const auto found = state().scroll_areas.find(ImGui::GetID(sid.c_str()));
    const float width = ImGui::GetContentRegionAvail().x;
    if (found == state().scroll_areas.end() || !found->second.scroll_bar) return width;
    return width - ImGui::GetStyle().ScrollbarSize - kScrollBarGap;
}

void scroll_to_rect_centered(Vec2 min, Vec2 max) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::SetScrollFromPosY(window, (min.y + max.y) / 2 - window->Pos.y, 0.5f);
}

}  // namespace trelvo::kit
