#pragma once
// The toolkit layer's per-context state. Internal to src/ui/kit.

#include <imgui.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/kit/kit.h"

namespace trelvo::kit::detail {

struct FontFile {
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

struct Fonts {
    std::optional<FontFile> cjk;
    std::optional<FontFile> emoji;
    std::bitset<0x10000> wanted;  // code points text asked for (ImWchar is 16-bit here)
    std::bitset<0x10000> built;   // code points requested in the current atlas build
    bool dirty = true;            // the atlas must be rebuilt before the next frame
    uint64_t generation = 0;      // grows with every build: measured text may change width
    ImVector<ImWchar> ranges;     // must outlive the atlas build
    std::vector<std::pair<float, ImFont*>> by_size;  // baked sizes, ascending
};

struct ScrollArea {
    float content_height = -1.f;  // last frame's content height; < 0 before the first frame
};

struct State {
    ImVec2 remaining_min, remaining_max;  // what the panels have not taken yet this frame
    std::unordered_map<ImGuiID, float> panel_widths;
    std::unordered_map<ImGuiID, float> anims;  // bool animation values, 0..1
    std::unordered_map<ImGuiID, ScrollArea> scroll_areas;
    bool frame_requested = false;
    std::optional<OpenUrlRequest> open_url;
    Fonts fonts;
    bool record_items = false;
    std::vector<RecordedItem> items;
    std::vector<std::string> texts;  // labels drawn this frame, while recording
};

// Notes an item for tests while recording is on.
void record_item(std::string_view label, std::string_view id, ImVec2 min, ImVec2 max);

// Notes a label's text for tests while recording is on.
void record_text(std::string_view text);

State& state();

// The first of `paths` that reads as a font file, tried in order; later paths are not read.
std::optional<FontFile> first_readable(std::span<const char* const> paths);

// Marks the code points of `text` that the atlas lacks as wanted.
void note_text(std::string_view text);

// The baked font nearest to `size` points (at least as large when there is one).
ImFont* font_for_size(float size);

// Pushes the proportional font drawn at `size` points; restores the previous font on exit.
class FontScope {
  public:
    explicit FontScope(float size);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

  private:
    float saved_base_size_;
    float saved_size_;
    float saved_shared_size_;
    bool pushed_ = false;
};

}  // namespace trelvo::kit::detail
