#pragma once
// Conversions between the layer's own types and ImGui's. Internal to src/ui/kit (and to
// tests that read back what ImGui drew); panels never include it.

#include <imgui.h>

#include <type_traits>

#include "ui/kit/kit.h"

namespace trelvo::kit {

static_assert(std::is_same_v<WidgetId, ImGuiID>);

inline ImVec2 im_vec2(Vec2 v) {
    return ImVec2(v.x, v.y);
}

inline Vec2 vec2(ImVec2 v) {
    return Vec2(v.x, v.y);
}

inline ImU32 im_color(Color c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}

inline ImVec4 im_color_vec4(Color c) {
    return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f);
}

inline Color color_of(ImU32 c) {
    return Color{
        static_cast<uint8_t>(c >> IM_COL32_R_SHIFT), static_cast<uint8_t>(c >> IM_COL32_G_SHIFT),
        static_cast<uint8_t>(c >> IM_COL32_B_SHIFT), static_cast<uint8_t>(c >> IM_COL32_A_SHIFT)};
}

inline ImTextureID im_texture(const Texture& texture) {
    return reinterpret_cast<ImTextureID>(texture.id);
}

namespace detail {

struct PainterAccess {
    static Painter make(ImDrawList* list) {
        Painter p;
        p.list_ = list;
        return p;
    }
    static ImDrawList* list(Painter p) { return static_cast<ImDrawList*>(p.list_); }
};

}  // namespace detail

inline Painter painter_of(ImDrawList* list) {
    return detail::PainterAccess::make(list);
}

inline ImDrawList* draw_list(Painter painter) {
    return detail::PainterAccess::list(painter);
}

}  // namespace trelvo::kit
