// Per-context state, frames on demand, the bool animation and the item record.
#include "ui/kit/kit_state.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace trelvo::kit {
namespace detail {

namespace {
// One state per ImGui context: the program has one, tests make many.
std::map<ImGuiContext*, std::unique_ptr<State>>& states() {
    // A function-local static, so the map exists before its first use from any file's code.
    static std::map<ImGuiContext*, std::unique_ptr<State>> all;
    return all;
}
}  // namespace

State& state() {
    // operator[] adds an empty slot for a context seen for the first time; the next line fills it,
    // so each context gets its own State on first use.
    auto& slot = states()[ImGui::GetCurrentContext()];
    if (!slot) slot = std::make_unique<State>();
    return *slot;
}

void record_item(std::string_view label, std::string_view id, Vec2 min, Vec2 max) {
    auto& s = state();
    // Label and id are copied into owned strings, so the record stays valid after the caller's
    // views are gone.
    if (s.record_items)
        s.items.push_back(RecordedItem{std::string(label), min, max, std::string(id)});
}

PixelStroke pixel_stroke(float width_points) {
    const float scale = state().fonts.pixels_per_point;
    const float pixels = width_points * scale;
    // At scale 1 a fractional width stays as given; otherwise it rounds to whole pixels, at least
    // one. For example, 1 point at scale 1.5 gives 1.5, rounded to 2 pixels, and 0.2 points at
    // scale 2 gives 0.4, raised to 1.
    return PixelStroke{scale == 1.f ? pixels : std::max(1.f, std::round(pixels))};
}

float PixelStroke::points() const {
    return pixels / state().fonts.pixels_per_point;
}

float PixelStroke::from_edge(float edge) const {
    const float scale = state().fonts.pixels_per_point;
    // Snaps the edge to the nearest pixel edge, moves to the stroke's centre, and takes off
    // ImGui's half-point shift. For example, at scale 2 with 2 pixels and edge 10.3: 20.6 rounds
    // to 21, plus 1 is 22, which is 11 points, handed over as 10.5.
    return (std::round(edge * scale) + pixels / 2) / scale - 0.5f;
}

float PixelStroke::to_edge(float edge) const {
    const float scale = state().fonts.pixels_per_point;
    // Same edge as from_edge, but the centre lies half the stroke before it. For example, at scale
    // 2 with 2 pixels and edge 10.3: 21 minus 1 is 20, which is 10 points, handed over as 10.5.
    return (std::round(edge * scale) - pixels / 2) / scale + 0.5f;
}

float PixelStroke::from_edge_below(float edge) const {
    const float scale = state().fonts.pixels_per_point;
    // Floor instead of round: edge 10.3 at scale 2 snaps to pixel 20, not 21.
    return (std::floor(edge * scale) + pixels / 2) / scale - 0.5f;
}

}  // namespace detail

using detail::state;

void set_item_recording(bool on) {
    state().record_items = on;
}

// The reference stays valid until shutdown erases this context's State; begin_frame empties the
// vector.
const std::vector<RecordedItem>& recorded_items() {
    return state().items;
}

void detail::record_text(std::string_view text) {
    auto& s = detail::state();
    if (s.record_items) s.texts.emplace_back(text);
}

const std::vector<std::string>& recorded_texts() {
    return detail::state().texts;
}

void begin_frame() {
    auto& s = state();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    s.remaining_min = viewport->WorkPos;
    s.remaining_max = ImVec2(viewport->WorkPos.x + viewport->WorkSize.x,
                             viewport->WorkPos.y + viewport->WorkSize.y);
    // Cleared at the start, so a request made anywhere during this frame is still set when the
    // frame ends.
    s.frame_requested = false;
    // Text left without a size last frame was drawn with the default font.
    detail::flush_pending_text();
    // An open-URL request not taken by the end of the last frame is dropped here.
    s.open_url.reset();
    s.items.clear();
    s.texts.clear();
}

void request_frame() {
    state().frame_requested = true;
}

bool frame_requested() {
    auto& s = state();
    detail::flush_pending_text();
    // Glyphs readied for typing wait for a frame that no page waits for.
    return s.frame_requested || s.fonts.dirty;
}

// Shifts the drawn sets back by one page, at every baked size and for the page as a whole. Two
// pages of history are kept, which lets a later rebuild tell which glyphs neither of the last two
// pages drew.
void page_replaced() {
    auto& s = state();
    for (auto& [size, glyphs] : s.fonts.at) {
        glyphs.drawn_before = glyphs.drawn;
        glyphs.drawn.reset();
    }
    s.fonts.page_before = s.fonts.page_drawn;
    s.fonts.page_drawn.reset();
    s.trim_memory = true;
}

bool take_memory_trim_request() {
    return std::exchange(state().trim_memory, false);
}

std::optional<OpenUrlRequest> take_open_url_request() {
    auto& s = state();
    // A moved-from optional still holds a value, so it must be reset to make each request taken
    // only once.
    auto request = std::move(s.open_url);
    s.open_url.reset();
    return request;
}

float animate_bool(WidgetId id, bool value) {
    auto& s = state();
    const float target = value ? 1.f : 0.f;
    auto [it, inserted] = s.anims.try_emplace(id);
    float& anim = it->second;
    // A widget seen for the first time starts at its target, with no animation.
    if (inserted) {
        anim = target;
    } else if (anim != target) {
        // A frame after a long idle wait must not jump to the end.
        const float dt = std::min(ImGui::GetIO().DeltaTime, 1.f / 30.f);
        const float step = dt / kAnimationTime;
        anim = value ? std::min(1.f, anim + step) : std::max(0.f, anim - step);
        // Frames keep coming until the value reaches 0 or 1.
        if (anim != target) request_frame();
    }
    return anim;
}

void shutdown() {
    // A later state() call for this context builds a fresh State; references returned earlier no
    // longer refer to live data.
    detail::states().erase(ImGui::GetCurrentContext());
}

}  // namespace trelvo::kit
