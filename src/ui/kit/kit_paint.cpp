// Painters and what is painted through them: text, wrapped text, rectangles, cards, lines,
// images, the tooltip layer and clipping.
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "ui/kit/kit_state.h"

namespace trelvo::kit {

using detail::im_text;

// Draws into the current window's draw list, so what it paints is cut by that window's clip
// rectangle and covered by any window above it.
Painter painter() {
    return painter_of(ImGui::GetWindowDrawList());
}

// The foreground draw list is drawn over every ImGui window, which is what lets a tooltip image
// appear above panels and floating windows.
Painter tooltip_layer_painter(std::string_view) {
    return painter_of(ImGui::GetForegroundDrawList());
}

// Returns the top-left corner actually used: the anchor moves the given point by the text's
// measured extent. For example, CenterCenter at (100, 50) with an extent of 40×16 draws from (80,
// 42).
Vec2 paint_text(Painter painter, Vec2 pos, Anchor anchor, std::string_view text, float size,
                Color color) {
    const auto shown = im_text(text);
    ImFont* font = detail::font_for_size(size);
    // A wrap width of 0 measures the text as one unwrapped line, so the extent matches what
    // AddText draws below.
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

// Returns the height used, one line_height per row. For example, three rows at a step of 18 give
// 54. Blank rows still take their step.
float paint_wrapped_text(Painter painter, Vec2 pos, std::string_view text, float size,
                         float wrap_width, Color color, std::optional<Color> background) {
    ImDrawList* draw = draw_list(painter);
    const std::vector<TextRow> rows = wrap_text_rows(text, size, wrap_width);
    ImFont* font = detail::font_for_size(size);
    const float step = line_height(size);
    float y = pos.y;
    for (const TextRow& row : rows) {
        // The band is drawn before the text so the glyphs sit on it, and it is only as wide as the
        // row's text; rows of zero width get no band.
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
    // The fill goes first so the outline stays on top of it; a stroke width of zero or less paints
    // the fill alone.
    paint_rect_filled(painter, min, max, radius, fill);
    if (stroke_width > 0.f) paint_rect_stroke(painter, min, max, radius, stroke_width, stroke);
}

void paint_line(Painter painter, Vec2 from, Vec2 to, float width, Color color) {
    // On whole pixels: a 1-point line is one pixel row in its exact colour (two at 1.5).
    const detail::PixelStroke pixels = detail::pixel_stroke(width);
    draw_list(painter)->AddLine(ImVec2(pixels.from_edge(from.x), pixels.from_edge(from.y)),
                                ImVec2(pixels.from_edge(to.x), pixels.from_edge(to.y)),
                                im_color(color), pixels.points());
}

void paint_image(Painter painter, const Texture& texture, Vec2 min, Vec2 max) {
    draw_list(painter)->AddImage(im_texture(texture), im_vec2(min), im_vec2(max), ImVec2(0.f, 0.f),
                                 ImVec2(1.f, 1.f), IM_COL32_WHITE);
}

void tooltip_layer_image(std::string_view id, const Texture& texture, Vec2 min, Vec2 max) {
    ImDrawList* draw = draw_list(tooltip_layer_painter(id));
    // The full-screen rectangle is pushed without intersecting, so the image is not cut by
    // whatever clip the foreground list already has; the pop restores that clip for later drawing.
    draw->PushClipRect(im_vec2(screen_min()), im_vec2(screen_max()), false);
    draw->AddImage(im_texture(texture), im_vec2(min), im_vec2(max), ImVec2(0, 0), ImVec2(1, 1),
                   IM_COL32_WHITE);
    draw->PopClipRect();
    detail::record_item(id, id, min, max);
}

// Clipping intersects with the current rectangle, so nested scopes only narrow it; scopes must end
// in reverse order, because each destructor pops the most recent rectangle.
ClipScope::ClipScope(Painter painter, Vec2 min, Vec2 max) : painter_(painter) {
    draw_list(painter_)->PushClipRect(im_vec2(min), im_vec2(max), true);
}

ClipScope::~ClipScope() {
    draw_list(painter_)->PopClipRect();
}

void record_painted_item(std::string_view label, const Response& region) {
    // The region's numeric id is recorded as text, alongside the caller's label.
    const std::string id = std::to_string(region.id);
    detail::record_item(label, id, region.min, region.max);
}

}  // namespace trelvo::kit
