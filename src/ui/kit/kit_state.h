#pragma once
// The toolkit layer's per-context state. Internal to src/ui/kit.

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
#include "ui/kit/kit_imgui.h"
#include "ui/kit/kit_testing.h"

namespace trelvo::kit::detail {

struct FontFile {
    std::string path;
    std::shared_ptr<const FontData> data;
};

// Code points of one baked size.
struct SizeGlyphs {
    std::bitset<0x10000> wanted;  // text drew them at this size
    std::bitset<0x10000> built;   // in the current atlas at this size
    // Drawn at this size since the page last changed; at a size that shows typed text,
    // drawn at any size (what the user may type from the page).
    std::bitset<0x10000> drawn;
    std::bitset<0x10000> drawn_before;  // the same, while the page before was shown
    // Readied for typing, not baked yet: the first rebuild that no frame waits for bakes them.
    std::bitset<0x10000> for_typing;
};

// What the atlas rebuilds cost, for the day-of-use benchmark.
struct AtlasRecord {
    int rebuilds = 0;
    int compactions = 0;  // rebuilds that dropped glyphs neither of the last two pages drew
    int additions = 0;    // times glyphs were added in place, without a rebuild
    double last_seconds = 0.0;
    double total_seconds = 0.0;
    int largest_width = 0;
    int largest_height = 0;
};

// Room the atlas keeps for glyphs added in place: a rectangle packed with the glyphs,
// filled shelf by shelf until the next rebuild.
struct SpareRoom {
    int rect = -1;  // the atlas's custom rectangle; -1: none (no atlas, or a failed build)
    int x = 0, y = 0, width = 0, height = 0;  // in atlas pixels
    int cursor_x = 0, cursor_y = 0;           // where the next glyph goes, within the room
    int shelf = 0;                            // height of the current shelf
};

// Fonts of one context. The baked sizes and glyphs grow on demand: text drawn at a size
// notes its code points for that size only, and the atlas is rebuilt before the next frame.
// ImWchar is 16-bit here, so every set covers U+0000-FFFF.
struct Fonts {
    std::optional<FontFile> cjk;
    std::optional<FontFile> emoji;
    std::map<float, SizeGlyphs> at;  // per baked size in use, ascending
    std::bitset<0x10000> seeded;     // the program's fixed texts: baked at every size in use
    std::bitset<0x10000> refused;    // left out: the atlas would pass the texture size limit
    std::bitset<0x10000> colour;     // painted from the emoji font, not baked by ImGui
    std::bitset<0x10000> seen;       // sorted into the family (colour or not) already
    // Code points above U+FFFF and their Private Use Area stand-ins, kept for the run.
    std::unordered_map<char32_t, ImWchar> stand_ins;
    std::vector<std::pair<ImWchar, char32_t>> colour_glyphs;  // atlas id, emoji code point
    ImWchar next_stand_in = 0xE000;
    std::vector<float> refused_sizes;  // sizes that would pass the texture size limit
    // Code points of text not yet tied to a size: text made ready before its font scope
    // opens goes to the size the next font lookup asks for.
    std::vector<ImWchar> pending;
    std::vector<float> scope_sizes;  // baked sizes of the open font scopes, innermost last
    // Baked sizes that show what the user types (text boxes, captions repeating a query):
    // every character drawn on the page is baked there too, so typing it costs no rebuild.
    std::vector<float> typed_sizes;
    std::bitset<0x10000> page_drawn;   // drawn at any size since the page last changed
    std::bitset<0x10000> page_before;  // drawn at any size while the page before was shown
    bool dirty = true;                 // the atlas must be rebuilt before the next frame
    bool incomplete = false;           // this frame drew text the atlas lacks
    uint64_t generation = 0;           // grows with every build: measured text may change width
    int max_texture_size = 16384;      // the renderer's limit (GL_MAX_TEXTURE_SIZE)
    float pixels_per_point = 1.f;      // sizes are baked at their points times this
    // Colour glyphs scaled per baked size, so a rebuild renders none of them again; those
    // a build no longer uses are dropped with it.
    std::map<std::pair<char32_t, float>, std::optional<ColourGlyph>> colour_cache;
    std::map<float, ImVector<ImWchar>> ranges;       // must outlive the atlas build
    std::vector<std::pair<float, ImFont*>> by_size;  // baked sizes, ascending
    SpareRoom spare;
    std::vector<AtlasPatch> patches;  // pixels added in place, for the renderer
    AtlasRecord record;
};

struct ScrollArea {
    float content_height = -1.f;  // last frame's content height; < 0 before the first frame
    bool scroll_bar = false;      // the last frame showed the vertical scroll bar
};

struct State {
    ImVec2 remaining_min, remaining_max;  // what the panels have not taken yet this frame
    std::unordered_map<ImGuiID, float> panel_widths;
    std::unordered_map<ImGuiID, float> anims;  // bool animation values, 0..1
    std::unordered_map<ImGuiID, ScrollArea> scroll_areas;
    std::unordered_map<ImGuiID, std::vector<float>> grid_widths;  // widest cell per column
    bool frame_requested = false;
    bool trim_memory = false;  // give freed memory back after this frame
    std::optional<OpenUrlRequest> open_url;
    Fonts fonts;
    bool record_items = false;
    std::vector<RecordedItem> items;
    std::vector<std::string> texts;  // labels drawn this frame, while recording
};

// Strokes on the pixel grid of the display scale. ImGui strokes lines and outlines half a
// point right of and below the coordinates given; these give it coordinates at which a
// stroke of whole pixels covers whole pixel rows, in its exact colour, at any scale.
struct PixelStroke {
    float pixels = 1.f;  // the stroke's width in pixels: whole, except widths given so at scale 1

    // The width to hand ImGui, in points.
    float points() const;
    // The coordinate for ImGui of a stroke whose first pixel row or column is the pixel edge
    // nearest `edge` (a line, or an outline's top or left), and of one whose last ends there
    // (an outline's bottom or right).
    float from_edge(float edge) const;
    float to_edge(float edge) const;
    // As from_edge, for the pixel edge at or above `edge`.
    float from_edge_below(float edge) const;
};
PixelStroke pixel_stroke(float width_points);

// Notes an item for tests while recording is on.
void record_item(std::string_view label, std::string_view id, Vec2 min, Vec2 max);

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
    friend ImText im_text(std::string_view text, std::optional<float> size);
    std::string_view view_;
    std::string owned_;
    bool copied_ = false;
};
// `size`: the size the text is drawn at; without it, the innermost font scope's, or the
// size the next font lookup asks for.
ImText im_text(std::string_view text, std::optional<float> size = std::nullopt);

// Marks the code points of `text` that the atlas lacks as wanted (at `size` as im_text).
void note_text(std::string_view text, std::optional<float> size = std::nullopt);

// Ties text still waiting for a size to the body size (the default font's).
void flush_pending_text();

// The stand-in given to a code point above U+FFFF so far (U+FFFD: drawn as the fallback).
std::optional<ImWchar> stand_in_of(char32_t c);

// Text the user types shows at `size` points too: the page's characters are baked there.
void typed_text_size(float size);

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
