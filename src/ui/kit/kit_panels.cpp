// Panels and floating windows. Panels are fixed ImGui windows cut from the remaining
// rectangle of the frame, in call order; they never come to the front, so floating windows
// stay above them.
#include <imgui_internal.h>

#include <cfloat>
#include <string>

#include "ui/kit/kit_state.h"

namespace trelvo::kit {

using detail::state;

namespace {

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse;

constexpr float kMinPanelHeight = 20.f;
constexpr float kMinLeftWidth = 96.f;
constexpr float kResizeGrip = 5.f;  // width of the left panel's draggable edge, inside it

struct PanelStyle {
    PanelStyle() {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
    }
    ~PanelStyle() { ImGui::PopStyleVar(2); }
};

std::string panel_name(std::string_view id) {
    return "##panel_" + std::string(id);
}

// A 1-pixel line along the pixel row or column that starts at the whole-pixel point `a`
// (ImGui draws lines half a pixel right of and below the points given). Unclipped: the
// window's own clip leaves out half its padding, and the line runs along its very edge.
void line(ImDrawList* draw, ImVec2 a, ImVec2 b) {
    draw->PushClipRectFullScreen();
    draw->AddLine(a, b, ImGui::GetColorU32(ImGuiCol_Separator), 1.f);
    draw->PopClipRect();
}

}  // namespace

void top_panel(std::string_view id, const std::function<void()>& body) {
    auto& s = state();
    const float width = s.remaining_max.x - s.remaining_min.x;
    ImGui::SetNextWindowPos(s.remaining_min, ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, kMinPanelHeight), ImVec2(width, FLT_MAX));
    float height = kMinPanelHeight;
    {
        PanelStyle style;
        ImGui::Begin(panel_name(id).c_str(), nullptr,
                     kPanelFlags | ImGuiWindowFlags_AlwaysAutoResize);
    }
    height = ImGui::GetWindowHeight();
    body();
    const ImVec2 pos = ImGui::GetWindowPos();
    line(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + height - 1.f),
         ImVec2(pos.x + width, pos.y + height - 1.f));
    ImGui::End();
    s.remaining_min.y += height;
}

void bottom_panel(std::string_view id, const std::function<void()>& body) {
    auto& s = state();
    const float width = s.remaining_max.x - s.remaining_min.x;
    ImGui::SetNextWindowPos(ImVec2(s.remaining_min.x, s.remaining_max.y), ImGuiCond_Always,
                            ImVec2(0.f, 1.f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, kMinPanelHeight), ImVec2(width, FLT_MAX));
    {
        PanelStyle style;
        ImGui::Begin(panel_name(id).c_str(), nullptr,
                     kPanelFlags | ImGuiWindowFlags_AlwaysAutoResize);
    }
    const float height = ImGui::GetWindowHeight();
    body();
    const ImVec2 pos = ImGui::GetWindowPos();
    line(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y), ImVec2(pos.x + width, pos.y));
    ImGui::End();
    s.remaining_max.y -= height;
}

float panel_width(std::string_view id, float default_width) {
    auto& widths = state().panel_widths;
    const std::string name = panel_name(id);
    auto it = widths.find(ImHashStr(name.c_str()));
    return it == widths.end() ? default_width : it->second;
}

void left_panel(std::string_view id, float default_width, const std::function<void()>& body) {
    auto& s = state();
    const std::string name = panel_name(id);
    float& width = s.panel_widths.try_emplace(ImHashStr(name.c_str()), default_width).first->second;
    const float room = s.remaining_max.x - s.remaining_min.x;
    width = std::max(kMinLeftWidth, std::min(width, std::max(kMinLeftWidth, room)));
    const ImVec2 pos = s.remaining_min;
    const float height = s.remaining_max.y - s.remaining_min.y;
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    {
        PanelStyle style;
        ImGui::Begin(name.c_str(), nullptr, kPanelFlags);
    }
    body();
    line(ImGui::GetWindowDrawList(), ImVec2(pos.x + width - 1.f, pos.y),
         ImVec2(pos.x + width - 1.f, pos.y + height));
    ImGui::End();

    // The draggable edge: a window of its own above the panel, so the panel's scroll areas
    // cannot take the pointer from it. It may come to the front (ImGui puts windows that
    // never do behind all others), but never takes focus on appearing.
    ImGui::SetNextWindowPos(ImVec2(pos.x + width - kResizeGrip, pos.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(kResizeGrip, height), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.f, 1.f));
    ImGui::Begin((name + "_edge").c_str(), nullptr,
                 (kPanelFlags & ~ImGuiWindowFlags_NoBringToFrontOnFocus) |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleVar(3);
    ImGui::InvisibleButton("edge", ImVec2(kResizeGrip, height));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    const bool dragging = ImGui::IsItemActive();
    ImGui::End();
    if (dragging) {
        width = std::max(kMinLeftWidth, width + ImGui::GetIO().MouseDelta.x);
    }
    s.remaining_min.x += width;
}

void central_panel(const std::function<void()>& body) {
    auto& s = state();
    ImGui::SetNextWindowPos(s.remaining_min, ImGuiCond_Always);
    ImGui::SetNextWindowSize(
        ImVec2(s.remaining_max.x - s.remaining_min.x, s.remaining_max.y - s.remaining_min.y),
        ImGuiCond_Always);
    {
        PanelStyle style;
        ImGui::Begin("##panel_central", nullptr, kPanelFlags);
    }
    body();
    ImGui::End();
    s.remaining_min = s.remaining_max;
}

void floating_window(const WindowOptions& options, const std::function<void()>& body) {
    if (options.open && !*options.open) return;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
    if (!options.collapsible) flags |= ImGuiWindowFlags_NoCollapse;
    if (!options.resizable || options.fixed_size) flags |= ImGuiWindowFlags_NoResize;
    if (!options.movable || options.anchor_center) flags |= ImGuiWindowFlags_NoMove;
    if (!options.resizable && !options.fixed_size) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    if (options.anchor_center) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    if (options.fixed_size) {
        ImGui::SetNextWindowSize(im_vec2(*options.fixed_size), ImGuiCond_Always);
    }
    const std::string name = detail::im_text(options.title, kBodySize).str() + "###" +
                             (options.id_source.empty() ? options.title : options.id_source);
    if (ImGui::Begin(name.c_str(), options.open, flags)) body();
    ImGui::End();
}

void keep_next_window_inside(const WindowOptions& options, Vec2 size) {
    const std::string name =
        options.title + "###" + (options.id_source.empty() ? options.title : options.id_source);
    const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    const Vec2 area = window_area_size();
    if (!window) {
        // A new window would open at ImGui's default place; one that fills the area cannot.
        if (size.x >= area.x || size.y >= area.y) {
            ImGui::SetNextWindowPos(ImVec2(0.f, 0.f), ImGuiCond_Always);
        }
        return;
    }
    const ImVec2 pos(std::max(0.f, std::min(window->Pos.x, area.x - size.x)),
                     std::max(0.f, std::min(window->Pos.y, area.y - size.y)));
    if (pos.x != window->Pos.x || pos.y != window->Pos.y) {
        ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
    }
}

}  // namespace trelvo::kit
