#pragma once
// Font files and FreeType faces shared by every ImGui context of the process. Internal to
// src/ui/kit: the layer is the GUI adapter, so FreeType stays behind this header.

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/records.h"
#include "platform/mapped_file.h"

namespace trelvo::kit::detail {

// One font file, mapped whole, and its face 0. Never copied: every baked size and every
// atlas rebuild points ImGui at these bytes.
struct FontData {
    explicit FontData(MappedFile mapped) : file(std::move(mapped)) {}
    ~FontData();
    FontData(const FontData&) = delete;
    FontData& operator=(const FontData&) = delete;

    std::span<const uint8_t> bytes() const { return file.bytes(); }

    MappedFile file;
    void* face = nullptr;  // FT_Face
};

// The file at `path` when it is a regular file that FreeType opens as a font; mapped once
// per process, later calls share the same data. Nothing when it cannot be read.
std::shared_ptr<const FontData> load_font_file(const char* path);

bool font_has_glyph(const FontData& font, char32_t c);

// Where text of a baked size sits: the pixels of one em and of the ascent. ImGui sizes a
// FreeType font so that ascent plus descent fill `size`.
struct LineMetrics {
    float em = 0.f;
    float ascent = 0.f;
};
LineMetrics line_metrics(const FontData* text_font, float size);

// A glyph of a colour font, scaled to the line and ready to paint into the atlas.
struct ColourGlyph {
    DecodedImage image;  // unmultiplied RGBA
    float advance = 0.f;
    ImVec2 offset;          // from the line's top left
    bool coloured = false;  // false: a grey glyph, tinted with the text like any other
};

// Renders `c` in colour (bitmap strikes take the nearest strike, then the triangle filter
// scales it to the line). Nothing when the font lacks the glyph or it cannot be rendered.
std::optional<ColourGlyph> render_colour_glyph(const FontData& font, char32_t c, LineMetrics line);

}  // namespace trelvo::kit::detail
