#pragma once
// The toolkit layer's per-context state. Internal to src/ui/kit.

#include <imgui.h>

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/kit/kit.h"
#include "ui/kit/kit_freetype.h"

namespace trelvo::kit::detail {

struct FontFile {
    std::string path;
    std::shared_ptr<const FontData> data;
};

// Fonts of one context. The baked sizes and glyphs grow on demand: text and sizes that
// frames ask for are noted, and the atlas is rebuilt before the next frame.
struct Fonts {
    std::optional<FontFile> cjk;
    std::optional<FontFile> emoji;
    std::bitset<0x10000> wanted;   // code points text asked for (ImWchar is 16-bit here)
    std::bitset<0x10000> built;    // code points requested in the current atlas build
    std::bitset<0x10000> refused;  // left out: the atlas would pass the texture size limit
    std::bitset<0x10000> colour;   // painted from the emoji font, not baked by ImGui
    // Code points above U+FFFF and their Private Use Area stand-ins, kept for the run.
    std::unordered_map<char32_t, ImWchar> stand_ins;
    std::vector<std::pair<ImWchar, char32_t>> colour_glyphs;  // atlas id, emoji code point
    ImWchar next_stand_in = 0xE000;
    std::vector<float> sizes;          // baked sizes wanted, ascending
    std::vector<float> refused_sizes;  // sizes that would pass the texture size limit
    bool dirty = true;                 // the atlas must be rebuilt before the next frame
    uint64_t generation = 0;           // grows with every build: measured text may change width
    int max_texture_size = 16384;      // the renderer's limit (GL_MAX_TEXTURE_SIZE)
    // Colour glyphs scaled per baked size, so a rebuild renders none of them again.
    std::map<std::pair<char32_t, float>, std::optional<ColourGlyph>> colour_cache;
    ImVector<ImWchar> ranges;                        // must outlive the atlas build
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

// Text as ImGui must see it. Every function of the layer that draws or measures text
// passes it through im_text first: the code points are noted for the atlas, code points
// above U+FFFF become their Private Use Area stand-ins (ImWchar is 16-bit), and emoji
// presentation selectors are dropped. Plain text is not copied.
class ImText {
  public:
    explicit ImText(std::string_view text) : view_(text) {}
    ImText(const ImText&) = delete;
    ImText& operator=(const ImText&) = delete;
    ImText(ImText&&) = default;

    const char* begin() const { return view().data(); }
    const char* end() const { return view().data() + view().size(); }
    std::string_view view() const { return copied_ ? std::string_view(owned_) : view_; }
    std::string str() const { return std::string(view()); }

  private:
    friend ImText im_text(std::string_view text);
    std::string_view view_;
    std::string owned_;
    bool copied_ = false;
};
ImText im_text(std::string_view text);

// Marks the code points of `text` that the atlas lacks as wanted.
void note_text(std::string_view text);

// The stand-in given to a code point above U+FFFF so far (U+FFFD: drawn as the fallback).
std::optional<ImWchar> stand_in_of(char32_t c);

// The renderer's largest texture side; an atlas that would pass it keeps its old glyphs.
void set_max_texture_size(int pixels);

// The baked font nearest to `size` points (at least as large when there is one). A size
// not baked yet is baked before the next frame.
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
