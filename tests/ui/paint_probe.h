#pragma once
// Reads back what the last headless frame painted: the triangles of its draw data, so tests
// can ask which colour is on top at a point and where glyphs of which colour lie.

#include <imgui.h>

#include <optional>
#include <vector>

namespace trelvo::test {

struct PaintedTriangle {
    ImVec2 a, b, c;
    ImVec2 min, max;     // bounding box
    ImU32 color = 0;     // of the first vertex
    bool solid = false;  // all three vertices share one opaque colour
    bool glyph = false;  // sampled from the font atlas away from its white pixel
};

// Every triangle of the last rendered frame, in painting order.
std::vector<PaintedTriangle> painted_triangles();
// The colour of the topmost solid, untextured triangle that contains `p`.
std::optional<ImU32> top_color_at(ImVec2 p);
// Glyph triangles whose centre lies inside the rectangle.
std::vector<PaintedTriangle> glyphs_in(ImVec2 min, ImVec2 max);

}  // namespace trelvo::test
