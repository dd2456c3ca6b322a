// Font files read once per process, and colour glyphs rendered with FreeType for the atlas.
#include "ui/kit/kit_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "platform/image_codec.h"

namespace trelvo::kit::detail {

namespace {

// Faces are shared by every context, and FreeType objects are not thread-safe: every use
// of the library or a face holds this lock. Never destroyed, so nothing tears the faces
// down under a job that outlives main.
struct Store {
    std::mutex mutex;
    FT_Library library = nullptr;
    std::map<std::string, std::shared_ptr<const FontData>> files;  // unreadable: null
};

Store& store() {
    static Store* s = new Store;
    return *s;
}

FT_Face face_of(const FontData& font) {
    return static_cast<FT_Face>(font.face);
}

// Row `y` from the top, whichever way the bitmap's pitch runs.
const uint8_t* bitmap_row(const FT_Bitmap& bitmap, unsigned y) {
    const int pitch = bitmap.pitch;
    if (pitch >= 0) return bitmap.buffer + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    return bitmap.buffer + static_cast<size_t>(bitmap.rows - 1 - y) * static_cast<size_t>(-pitch);
}

// Unmultiplied RGBA from FreeType's bitmap; false for a mode a glyph is not drawn from.
bool copy_bitmap(const FT_Bitmap& bitmap, DecodedImage& out, bool& coloured) {
    out.width = bitmap.width;
    out.height = bitmap.rows;
    out.rgba.assign(size_t{out.width} * out.height * 4, 0);
    coloured = bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        const uint8_t* row = bitmap_row(bitmap, y);
        uint8_t* dst = out.rgba.data() + size_t{y} * out.width * 4;
        for (unsigned x = 0; x < bitmap.width; ++x, dst += 4) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
                // FreeType's colour bitmaps are premultiplied.
                const uint8_t* p = row + size_t{x} * 4;
                const unsigned a = p[3];
                if (a == 0) continue;
                dst[0] = static_cast<uint8_t>(std::min(255u, p[2] * 255u / a));
                dst[1] = static_cast<uint8_t>(std::min(255u, p[1] * 255u / a));
                dst[2] = static_cast<uint8_t>(std::min(255u, p[0] * 255u / a));
                dst[3] = static_cast<uint8_t>(a);
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                dst[0] = dst[1] = dst[2] = 255;
                dst[3] = row[x];
            } else {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

FontData::~FontData() {
    if (face) {
        std::lock_guard lock(store().mutex);
        FT_Done_Face(static_cast<FT_Face>(face));
    }
}

std::shared_ptr<const FontData> load_font_file(const char* path) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    if (auto it = s.files.find(path); it != s.files.end()) return it->second;
    std::shared_ptr<const FontData> loaded;
    if (!s.library && FT_Init_FreeType(&s.library) != 0) s.library = nullptr;
    auto mapped = MappedFile::open(path);
    // ImGui takes the size as an int.
    if (mapped && s.library &&
        mapped->bytes().size() <= static_cast<size_t>(std::numeric_limits<int>::max())) {
        auto data = std::make_shared<FontData>(std::move(*mapped));
        FT_Face face = nullptr;
        // A file FreeType cannot open would leave the atlas unbuilt, and ImGui stops at the
        // next frame; such a file counts as unreadable, so the next candidate is tried.
        if (FT_New_Memory_Face(s.library, data->bytes().data(),
                               static_cast<FT_Long>(data->bytes().size()), 0, &face) == 0) {
            if (face->num_glyphs > 0) {
                data->face = face;
                loaded = std::move(data);
            } else {
                FT_Done_Face(face);
            }
        }
    }
    s.files[path] = loaded;
    return loaded;
}

bool font_has_glyph(const FontData& font, char32_t c) {
    std::lock_guard lock(store().mutex);
    return FT_Get_Char_Index(face_of(font), c) != 0;
}

LineMetrics line_metrics(const FontData* text_font, float size) {
    if (text_font) {
        const FT_Face face = face_of(*text_font);
        const float height = static_cast<float>(face->ascender - face->descender);
        if (FT_IS_SCALABLE(face) && height > 0.f) {
            return LineMetrics{size * static_cast<float>(face->units_per_EM) / height,
                               size * static_cast<float>(face->ascender) / height};
        }
    }
    // The built-in bitmap font: a fixed share of the line.
    return LineMetrics{size / 1.2f, size * 0.8f};
}

std::optional<ColourGlyph> render_colour_glyph(const FontData& font, char32_t c, LineMetrics line) {
    if (line.em < 1.f) return std::nullopt;
    DecodedImage drawn;
    bool coloured = false;
    float scale = 1.f;
    float advance = 0.f, left = 0.f, top = 0.f;
    {
        std::lock_guard lock(store().mutex);
        const FT_Face face = face_of(font);
        const FT_UInt index = FT_Get_Char_Index(face, c);
        if (index == 0) return std::nullopt;
        if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0) {
            int best = 0;
            for (int i = 1; i < face->num_fixed_sizes; ++i) {
                const float ppem = static_cast<float>(face->available_sizes[i].y_ppem) / 64.f;
                const float best_ppem =
                    static_cast<float>(face->available_sizes[best].y_ppem) / 64.f;
                if (std::abs(ppem - line.em) < std::abs(best_ppem - line.em)) best = i;
            }
            if (FT_Select_Size(face, best) != 0) return std::nullopt;
            const float ppem = static_cast<float>(face->available_sizes[best].y_ppem) / 64.f;
            if (ppem <= 0.f) return std::nullopt;
            scale = line.em / ppem;
        } else if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(line.em))) != 0) {
            return std::nullopt;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) return std::nullopt;
        const FT_GlyphSlot slot = face->glyph;
        if (slot->bitmap.width == 0 || slot->bitmap.rows == 0) return std::nullopt;
        if (!copy_bitmap(slot->bitmap, drawn, coloured)) return std::nullopt;
        advance = static_cast<float>(slot->advance.x) / 64.f;
        left = static_cast<float>(slot->bitmap_left);
        top = static_cast<float>(slot->bitmap_top);
    }
    const auto width = static_cast<uint32_t>(std::max(1l, std::lround(drawn.width * scale)));
    const auto height = static_cast<uint32_t>(std::max(1l, std::lround(drawn.height * scale)));
    ColourGlyph glyph;
    glyph.image = (width == drawn.width && height == drawn.height)
                      ? std::move(drawn)
                      : resize_image(drawn, width, height);
    glyph.coloured = coloured;
    glyph.advance = std::round(advance * scale);
    glyph.offset = ImVec2(std::round(left * scale), std::round(line.ascent - top * scale));
    return glyph;
}

}  // namespace trelvo::kit::detail
