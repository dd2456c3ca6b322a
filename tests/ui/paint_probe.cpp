/*
 * Reads the draw data of the last rendered frame back as triangles, so tests can check what was
 * actually painted. painted_triangles walks each command's index buffer three indices at a time.
 * It records each triangle's corners, bounding box and first-vertex colour, and whether it is
 * opaque and single-coloured or a glyph from the font atlas. top_color_at keeps the last solid,
 * non-glyph triangle containing a point, which is the one drawn over the others, and glyphs_in
 * selects glyphs by the centre of their bounding box. Every query rebuilds the list from
 * ImGui::GetDrawData, so a frame must have been rendered first.
 */
#include "paint_probe.h"

#include <algorithm>

namespace trelvo::test {

namespace {

float cross(ImVec2 o, ImVec2 a, ImVec2 b) {
    // The sign of this 2D cross product tells which side of the line o→a the point b lies on; zero
    // means on the line.
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool contains(const PaintedTriangle& t, ImVec2 p) {
    const float d1 = cross(t.a, t.b, p), d2 = cross(t.b, t.c, p), d3 = cross(t.c, t.a, p);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    // A point is inside, or on an edge, unless the three signs disagree. This holds for either
    // winding order, and degenerate triangles count as containing points on their line.
    return !(negative && positive);
}

}  // namespace

std::vector<PaintedTriangle> painted_triangles() {
    std::vector<PaintedTriangle> out;
    const ImDrawData* data = ImGui::GetDrawData();
    // Before any frame has been rendered there is no draw data, so every query finds nothing.
    if (!data) return out;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImTextureID font_texture = ImGui::GetIO().Fonts->TexID;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* v[3];
                for (int k = 0; k < 3; ++k) {
                    // Indices are relative to the command's VtxOffset, which must be added to
                    // reach the vertex in the list's buffer.
                    v[k] = &list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i + k] + cmd.VtxOffset];
                }
                PaintedTriangle t;
                t.a = v[0]->pos;
                t.b = v[1]->pos;
                t.c = v[2]->pos;
                t.min = ImVec2(std::min({t.a.x, t.b.x, t.c.x}), std::min({t.a.y, t.b.y, t.c.y}));
                t.max = ImVec2(std::max({t.a.x, t.b.x, t.c.x}), std::max({t.a.y, t.b.y, t.c.y}));
                t.color = v[0]->col;
                t.solid = v[0]->col == v[1]->col && v[1]->col == v[2]->col &&
                          (v[0]->col >> IM_COL32_A_SHIFT) == 0xFF;
                // Untextured shapes sample the atlas's white pixel. A triangle on the font texture
                // with other UVs is taken as a glyph, judged by its first vertex only.
                const bool untextured = v[0]->uv.x == white.x && v[0]->uv.y == white.y;
                t.glyph = cmd.TextureId == font_texture && !untextured;
                out.push_back(t);
            }
        }
    }
    return out;
}

std::optional<ImU32> top_color_at(ImVec2 p) {
    std::optional<ImU32> top;
    for (const PaintedTriangle& t : painted_triangles()) {
        // No early exit: later triangles paint over earlier ones, so the last match is the colour
        // on top.
        if (t.solid && !t.glyph && contains(t, p)) top = t.color;
    }
    return top;
}

std::vector<PaintedTriangle> glyphs_in(ImVec2 min, ImVec2 max) {
    std::vector<PaintedTriangle> out;
    for (const PaintedTriangle& t : painted_triangles()) {
        // The bounding-box centre decides, so a glyph straddling the box's edge counts only if its
        // centre lies inside.
        const ImVec2 c((t.min.x + t.max.x) / 2, (t.min.y + t.max.y) / 2);
        if (t.glyph && c.x >= min.x && c.x <= max.x && c.y >= min.y && c.y <= max.y) {
            out.push_back(t);
        }
    }
    return out;
}

}  // namespace trelvo::test
