// Fonts: the candidate files, the proportional family (cjk, default, emoji) and an atlas
// that grows on demand, in glyphs and in baked sizes. A character is baked at the sizes
// text drew it in, and also at the sizes that show typed text (the search box), so typing a
// character of the page needs no rebuild; the fixed texts are baked at the body size (and
// the typed-text sizes) from the start. A few glyphs a frame lacks (a typed character) are
// added to the built atlas in place; a rebuild costs in proportion to what it bakes, so
// each one keeps only what the page on show and the page before drew, besides the fixed
// texts.
//
// [SECTION] Candidates and files
// [SECTION] Text as ImGui sees it
// [SECTION] Baked sizes
// [SECTION] Atlas build
// [SECTION] Glyphs added in place
// [SECTION] Rebuilds
// [SECTION] Public interface
//
// ImWchar is 16-bit in this ImGui build. Emoji are not baked by ImGui at all: each one the
// text asks for gets a custom glyph rectangle at the sizes it is drawn in, under a Private Use Area
// stand-in when its code point lies above U+FFFF, and the emoji font's colour glyph is
// painted into the RGBA atlas after Build.
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "common/text.h"
#include "platform/image_codec.h"
#include "ui/kit/kit_state.h"

namespace trelvo::kit {
namespace detail {

// [SECTION] Candidates and files

namespace {

// Tried in order; the first file that can be read wins.
constexpr std::array kCjkCandidates{
    "C:\\Windows\\Fonts\\msyh.ttc",
    "C:\\Windows\\Fonts\\simhei.ttf",
    "C:\\Windows\\Fonts\\simsun.ttc",
    "/System/Library/Fonts/PingFang.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};
constexpr std::array kEmojiCandidates{
    "C:\\Windows\\Fonts\\seguiemj.ttf",
    "C:\\Windows\\Fonts\\seguiemj.ttc",
    "/System/Library/Fonts/Apple Color Emoji.ttc",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

// The sizes a font may be baked at; other sizes scale the nearest one.
constexpr std::array kBakedSizes{10.f, 13.f, 14.f, 15.f, 16.f, 18.f, 20.f, 22.f, 24.f};

constexpr ImWchar kFallback = 0xFFFD;
constexpr ImWchar kLastStandIn = 0xF8FF;

}  // namespace

std::optional<FontFile> first_readable(std::span<const char* const> paths) {
    for (const char* path : paths) {
        if (auto data = load_font_file(path)) return FontFile{path, std::move(data)};
    }
    return std::nullopt;
}

// [SECTION] Text as ImGui sees it

namespace {

bool is_presentation_selector(char32_t c) {
    return c == 0xFE0E || c == 0xFE0F;
}

float baked_size_for(float size) {
    for (float baked : kBakedSizes) {
        if (baked >= size) return baked;
    }
    return kBakedSizes.back();
}

// Sorts a code point into the family once: the default font has Latin-1; past it the
// family is cjk, default, emoji.
void classify(Fonts& fonts, ImWchar c) {
    if (fonts.seen.test(c)) return;
    fonts.seen.set(c);
    if (c >= 0x100 && !fonts.colour.test(c) && fonts.emoji &&
        !(fonts.cjk && font_has_glyph(*fonts.cjk->data, c)) &&
        font_has_glyph(*fonts.emoji->data, c)) {
        fonts.colour.set(c);
        fonts.colour_glyphs.emplace_back(c, c);
    }
}

// A size the atlas lacks; baked before the next frame.
SizeGlyphs& glyphs_at(Fonts& fonts, float baked) {
    auto [it, inserted] = fonts.at.try_emplace(baked);
    if (inserted) {
        fonts.dirty = true;
        fonts.incomplete = true;
        request_frame();
    }
    return it->second;
}

// Readies `c` at a size that shows typed text, before anyone types it there. No frame
// lacks it yet, so a page on its way to the screen does not wait for it: it is baked by
// the next rebuild that no frame waits for (the frame after, which is asked for).
void ready_for_typing(Fonts& fonts, SizeGlyphs& glyphs, ImWchar c) {
    glyphs.drawn.set(c);
    if (glyphs.built.test(c) || glyphs.wanted.test(c) || fonts.refused.test(c)) return;
    classify(fonts, c);
    glyphs.for_typing.set(c);
    fonts.dirty = true;
    request_frame();
}

void want(Fonts& fonts, SizeGlyphs& glyphs, ImWchar c) {
    if (c < 0x20) return;
    glyphs.drawn.set(c);
    if (!fonts.page_drawn.test(c)) {
        fonts.page_drawn.set(c);
        for (float size : fonts.typed_sizes) ready_for_typing(fonts, fonts.at[size], c);
    }
    if (glyphs.built.test(c) || fonts.refused.test(c)) return;
    classify(fonts, c);
    glyphs.wanted.set(c);
    fonts.dirty = true;
    fonts.incomplete = true;
    request_frame();
}

// Text made ready before its font scope opened goes to the size asked for next.
void flush_pending(Fonts& fonts, float baked) {
    if (fonts.pending.empty()) return;
    SizeGlyphs& glyphs = glyphs_at(fonts, baked);
    for (ImWchar c : fonts.pending) want(fonts, glyphs, c);
    fonts.pending.clear();
}

// The stand-in of a code point above U+FFFF; the fallback when the emoji font lacks it or
// the Private Use Area is spent.
ImWchar stand_in(Fonts& fonts, char32_t c) {
    if (auto it = fonts.stand_ins.find(c); it != fonts.stand_ins.end()) return it->second;
    ImWchar id = kFallback;
    if (fonts.emoji && fonts.next_stand_in <= kLastStandIn &&
        font_has_glyph(*fonts.emoji->data, c)) {
        id = fonts.next_stand_in++;
        fonts.seen.set(id);
        fonts.colour.set(id);
        fonts.colour_glyphs.emplace_back(id, c);
    }
    fonts.stand_ins.emplace(c, id);
    return id;
}

// Calls `use` with each code point of `text` as ImGui sees it (stand-ins, no selectors);
// `copy` gets the text as ImGui must see it once it differs from `text`.
template <class Use>
void translate(Fonts& fonts, std::string_view text, Use&& use, std::string* copy, bool* copied) {
    size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            use(static_cast<ImWchar>(byte));
            if (*copied) copy->push_back(static_cast<char>(byte));
            ++pos;
            continue;
        }
        size_t len = 1;
        const char32_t c = decode_utf8_at(text, pos, &len);
        char32_t shown = c;
        if (c > 0xFFFF) {
            shown = stand_in(fonts, c);
        } else if (is_presentation_selector(c)) {
            shown = 0;
        }
        if (shown != c && !*copied) {
            copy->assign(text.substr(0, pos));
            *copied = true;
        }
        if (shown != 0) {
            use(static_cast<ImWchar>(shown));
            if (*copied) append_utf8(*copy, shown);
        }
        pos += len;
    }
}

}  // namespace

ImText im_text(std::string_view text, std::optional<float> size) {
    ImText out(text);
    auto& fonts = state().fonts;
    SizeGlyphs* glyphs = nullptr;
    if (size) {
        glyphs = &glyphs_at(fonts, baked_size_for(*size));
    } else if (!fonts.scope_sizes.empty()) {
        glyphs = &glyphs_at(fonts, fonts.scope_sizes.back());
    }
    if (glyphs) {
        translate(
            fonts, text, [&](ImWchar c) { want(fonts, *glyphs, c); }, &out.owned_, &out.copied_);
    } else {
        translate(
            fonts, text,
            [&](ImWchar c) {
                if (c >= 0x20) fonts.pending.push_back(c);
            },
            &out.owned_, &out.copied_);
    }
    return out;
}

void note_text(std::string_view text, std::optional<float> size) {
    (void)im_text(text, size);
}

void flush_pending_text() {
    flush_pending(state().fonts, baked_size_for(kBodySize));
}

void typed_text_size(float size) {
    auto& fonts = state().fonts;
    const float baked = baked_size_for(size);
    if (std::find(fonts.typed_sizes.begin(), fonts.typed_sizes.end(), baked) !=
        fonts.typed_sizes.end()) {
        return;
    }
    fonts.typed_sizes.push_back(baked);
    SizeGlyphs& glyphs = glyphs_at(fonts, baked);
    // The fixed texts join it at the next rebuild.
    fonts.dirty = true;
    request_frame();
    const auto page = fonts.page_drawn;
    for (size_t c = page._Find_first(); c < page.size(); c = page._Find_next(c)) {
        ready_for_typing(fonts, glyphs, static_cast<ImWchar>(c));
    }
    glyphs.drawn_before |= fonts.page_before;
}

std::optional<ImWchar> stand_in_of(char32_t c) {
    const auto& fonts = state().fonts;
    if (auto it = fonts.stand_ins.find(c); it != fonts.stand_ins.end()) return it->second;
    return std::nullopt;
}

// [SECTION] Baked sizes

namespace {

bool contains(const std::vector<float>& sizes, float size) {
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

}  // namespace

ImFont* font_for_size(float size) {
    auto& fonts = state().fonts;
    const float wanted = baked_size_for(size);
    if (!contains(fonts.refused_sizes, wanted)) {
        glyphs_at(fonts, wanted);
        flush_pending(fonts, wanted);
    }
    if (fonts.by_size.empty()) return ImGui::GetFont();
    for (auto& [baked, font] : fonts.by_size) {
        if (baked >= size) return font;
    }
    return fonts.by_size.back().second;
}

FontScope::FontScope(float size) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    saved_base_size_ = g.FontBaseSize;
    saved_size_ = g.FontSize;
    saved_shared_size_ = g.DrawListSharedData.FontSize;
    ImGui::PushFont(font_for_size(size));
    state().fonts.scope_sizes.push_back(baked_size_for(size));
    pushed_ = true;
    // Draw the baked font at the asked size: the glyphs scale with the base size.
    g.FontBaseSize = size * g.IO.FontGlobalScale;
    g.FontSize = g.CurrentWindow ? g.CurrentWindow->CalcFontSize() : g.FontBaseSize;
    g.DrawListSharedData.FontSize = g.FontSize;
}

FontScope::~FontScope() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (pushed_) {
        ImGui::PopFont();
        state().fonts.scope_sizes.pop_back();
    }
    g.FontBaseSize = saved_base_size_;
    g.FontSize = saved_size_;
    g.DrawListSharedData.FontSize = saved_shared_size_;
}

// [SECTION] Atlas build

namespace {

// A size in points as the atlas bakes it: in pixels of the display scale.
float pixels_of(const Fonts& fonts, float points) {
    return points * fonts.pixels_per_point;
}

// The baked fonts hold pixels; drawn through ImGui they must measure in points again.
void draw_in_points(Fonts& fonts) {
    for (auto& [size, font] : fonts.by_size) font->Scale = 1.f / fonts.pixels_per_point;
}

ImFont* add_file(ImFontAtlas* atlas, const FontFile& file, float size, const ImWchar* ranges) {
    ImFontConfig config;
    // ImGui 1.86 copies the bytes of every font it does not own, once per AddFont. Handed
    // over as owned, it keeps our pointer; the flag is cleared at once so that Clear() and
    // the atlas's destructor never free the buffer, which lives for the process.
    config.FontDataOwnedByAtlas = true;
    config.FontNo = 0;
    config.OversampleH = 1;
    config.PixelSnapH = true;
    const auto bytes = file.data->bytes();
    ImFont* font = atlas->AddFontFromMemoryTTF(
        const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), size, &config, ranges);
    atlas->ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

const ColourGlyph* colour_glyph(Fonts& fonts, char32_t c, float size,
                                std::set<std::pair<char32_t, float>>& used) {
    used.emplace(c, size);
    auto [it, inserted] = fonts.colour_cache.try_emplace({c, size});
    if (inserted) {
        const FontData* text_font = fonts.cjk ? fonts.cjk->data.get() : nullptr;
        it->second = render_colour_glyph(*fonts.emoji->data, c, line_metrics(text_font, size));
    }
    return it->second ? &*it->second : nullptr;
}

struct Paint {
    int rect;
    ImFont* font;
    ImWchar id;
    const ColourGlyph* glyph;
};

void paint_glyphs(ImFontAtlas* atlas, const std::vector<Paint>& paints) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    bool coloured = false;
    for (const Paint& p : paints) {
        const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(p.rect);
        if (!rect->IsPacked()) continue;
        const DecodedImage& image = p.glyph->image;
        for (uint32_t y = 0; y < image.height; ++y) {
            std::memcpy(pixels + (size_t{rect->Y} + y) * size_t(width) * 4 + size_t{rect->X} * 4,
                        image.rgba.data() + size_t{y} * image.width * 4, size_t{image.width} * 4);
        }
        if (p.glyph->coloured && p.id < p.font->IndexLookup.Size) {
            const ImWchar index = p.font->IndexLookup[p.id];
            // Colored glyphs ignore the text colour's tint and keep only its alpha.
            if (index != static_cast<ImWchar>(-1)) p.font->Glyphs[index].Colored = 1;
            coloured = true;
        }
    }
    atlas->TexPixelsUseColors = coloured;
    // The renderer uploads the RGBA copy; the alpha one is not read again.
    IM_FREE(atlas->TexPixelsAlpha8);
    atlas->TexPixelsAlpha8 = nullptr;
}

// The room kept for glyphs added in place; a small renderer limit shrinks it.
constexpr int kSpareWidth = 512;
constexpr int kSpareHeight = 128;
// More new glyphs than this at once (a new page) are baked by a rebuild, which also drops
// what the pages before drew.
constexpr size_t kMostInPlace = 32;

int spare_side(const Fonts& fonts, int side) {
    return std::min(side, fonts.max_texture_size / 4);
}

// The code points of one baked size: its own and printable ASCII, and the fixed texts' at
// the body size and at the sizes that show typed text (the captions and buttons that come
// with typing are the program's own texts).
std::bitset<0x10000> glyph_set(const Fonts& fonts, float size, const SizeGlyphs& glyphs) {
    std::bitset<0x10000> set = glyphs.wanted;
    if (size == baked_size_for(kBodySize) || contains(fonts.typed_sizes, size)) {
        set |= fonts.seeded;
    }
    for (ImWchar c = 0x20; c < 0x7F; ++c) set.set(c);
    set.set(kFallback);
    return set;
}

// False when the atlas would pass the texture size limit.
bool build_atlas(Fonts& fonts) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // ImGui widens a large atlas to 4096; a smaller renderer limit caps the width instead.
    atlas->TexDesiredWidth = fonts.max_texture_size < 4096 ? fonts.max_texture_size : 0;

    if (fonts.at.empty()) fonts.at.try_emplace(kBodySize);
    fonts.spare = SpareRoom{};
    fonts.patches.clear();
    std::vector<Paint> paints;
    std::set<std::pair<char32_t, float>> colour_used;
    fonts.by_size.clear();
    fonts.ranges.clear();
    for (auto& [size, glyphs] : fonts.at) {
        const auto set = glyph_set(fonts, size, glyphs);
        ImFontGlyphRangesBuilder builder;
        for (size_t c = set._Find_first(); c < set.size(); c = set._Find_next(c)) {
            if (!fonts.colour.test(c)) builder.AddChar(static_cast<ImWchar>(c));
        }
        ImVector<ImWchar>& ranges = fonts.ranges[size];
        builder.BuildRanges(&ranges);

        ImFont* font = nullptr;
        const float pixels = pixels_of(fonts, size);
        if (fonts.cjk) font = add_file(atlas, *fonts.cjk, pixels, ranges.Data);
        ImFontConfig defaults;
        defaults.SizePixels = pixels;
        defaults.MergeMode = font != nullptr;
        ImFont* merged = atlas->AddFontDefault(&defaults);
        if (!font) font = merged;
        for (const auto& [id, c] : fonts.colour_glyphs) {
            if (!fonts.emoji || !set.test(id)) continue;
            const ColourGlyph* glyph = colour_glyph(fonts, c, pixels, colour_used);
            if (!glyph) continue;
            const int rect = atlas->AddCustomRectFontGlyph(
                font, id, static_cast<int>(glyph->image.width),
                static_cast<int>(glyph->image.height), glyph->advance, glyph->offset);
            paints.push_back(Paint{rect, font, id, glyph});
        }
        fonts.by_size.emplace_back(size, font);
    }
    fonts.spare.rect = atlas->AddCustomRectRegular(spare_side(fonts, kSpareWidth),
                                                   spare_side(fonts, kSpareHeight));
    if (!atlas->Build()) {
        // A font FreeType opened but cannot bake: the default font alone still draws.
        atlas->Clear();
        fonts.by_size.clear();
        for (const auto& entry : fonts.at) {
            ImFontConfig defaults;
            defaults.SizePixels = pixels_of(fonts, entry.first);
            fonts.by_size.emplace_back(entry.first, atlas->AddFontDefault(&defaults));
        }
        atlas->Build();
        paints.clear();
        fonts.spare.rect = -1;
    }
    draw_in_points(fonts);
    if (atlas->TexWidth > fonts.max_texture_size || atlas->TexHeight > fonts.max_texture_size) {
        return false;
    }
    paint_glyphs(atlas, paints);
    for (auto& [size, glyphs] : fonts.at) glyphs.built = glyph_set(fonts, size, glyphs);
    if (fonts.spare.rect >= 0) {
        const ImFontAtlasCustomRect* room = atlas->GetCustomRectByIndex(fonts.spare.rect);
        if (room->IsPacked()) {
            fonts.spare.x = room->X;
            fonts.spare.y = room->Y;
            fonts.spare.width = room->Width;
            fonts.spare.height = room->Height;
        } else {
            fonts.spare.rect = -1;
        }
    }
    std::erase_if(fonts.colour_cache,
                  [&](const auto& entry) { return !colour_used.contains(entry.first); });
    return true;
}

// [SECTION] Glyphs added in place

// One size's new glyphs, baked by ImGui in an atlas of their own with the same fonts and
// settings as the full atlas, so that they are the glyphs a rebuild would make.
struct SmallBake {
    float size = 0.f;
    ImFont* target = nullptr;  // the full atlas's font of that size
    std::vector<ImWchar> chars;
    ImVector<ImWchar> ranges;
    std::unique_ptr<ImFontAtlas> atlas;
    ImFont* font = nullptr;
};

bool bake_small(const Fonts& fonts, SmallBake& bake) {
    ImFontGlyphRangesBuilder builder;
    for (ImWchar c : bake.chars) builder.AddChar(c);
    builder.BuildRanges(&bake.ranges);
    bake.atlas = std::make_unique<ImFontAtlas>();
    ImFontAtlas* atlas = bake.atlas.get();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    const float size_pixels = pixels_of(fonts, bake.size);
    if (fonts.cjk) bake.font = add_file(atlas, *fonts.cjk, size_pixels, bake.ranges.Data);
    ImFontConfig defaults;
    defaults.SizePixels = size_pixels;
    defaults.MergeMode = bake.font != nullptr;
    // The full atlas's default font has more, but of these characters the same.
    defaults.GlyphRanges = bake.ranges.Data;
    ImFont* merged = atlas->AddFontDefault(&defaults);
    if (!bake.font) bake.font = merged;
    if (!atlas->Build()) return false;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    return pixels != nullptr;
}

// A glyph's box within its atlas's pixels.
struct PixelBox {
    int x = 0, y = 0, width = 0, height = 0;
};

PixelBox box_of(const ImFontGlyph& glyph, const ImFontAtlas& atlas) {
    const float w = static_cast<float>(atlas.TexWidth), h = static_cast<float>(atlas.TexHeight);
    PixelBox box;
    box.x = static_cast<int>(std::lround(glyph.U0 * w));
    box.y = static_cast<int>(std::lround(glyph.V0 * h));
    box.width = static_cast<int>(std::lround(glyph.U1 * w)) - box.x;
    box.height = static_cast<int>(std::lround(glyph.V1 * h)) - box.y;
    return box;
}

// Where a box goes in the spare room, shelf by shelf; false when it is full.
bool place(SpareRoom& room, int width, int height, int* x, int* y) {
    constexpr int kGap = 1;  // keeps neighbours out of each other's filtering
    if (room.cursor_x + width > room.width) {
        room.cursor_x = 0;
        room.cursor_y += room.shelf + kGap;
        room.shelf = 0;
    }
    if (width > room.width || room.cursor_y + height > room.height) return false;
    *x = room.x + room.cursor_x;
    *y = room.y + room.cursor_y;
    room.cursor_x += width + kGap;
    room.shelf = std::max(room.shelf, height);
    return true;
}

ImFont* baked_font(const Fonts& fonts, float size) {
    for (const auto& [baked, font] : fonts.by_size) {
        if (baked == size) return font;
    }
    return nullptr;
}

// Adds the few glyphs text asked for to the built atlas, without a rebuild: each is baked
// alone, copied into the spare room and handed to the renderer as a patch. False (and
// nothing changed) when a rebuild is needed: a new size, a colour glyph, too many glyphs,
// or a full room.
bool add_in_place(Fonts& fonts) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (fonts.spare.rect < 0 || !atlas->IsBuilt()) return false;
    std::vector<SmallBake> bakes;
    // Never moved: ImVector copies what it holds, and the bakes are pointed at below.
    bakes.reserve(fonts.at.size());
    size_t count = 0;
    for (const auto& [size, glyphs] : fonts.at) {
        ImFont* target = baked_font(fonts, size);
        if (!target) return false;
        const auto fresh = glyph_set(fonts, size, glyphs) & ~glyphs.built;
        if (fresh.none()) continue;
        SmallBake& bake = bakes.emplace_back();
        bake.size = size;
        bake.target = target;
        for (size_t c = fresh._Find_first(); c < fresh.size(); c = fresh._Find_next(c)) {
            if (fonts.colour.test(c) || ++count > kMostInPlace) return false;
            bake.chars.push_back(static_cast<ImWchar>(c));
        }
    }
    if (bakes.empty()) return false;

    struct Placed {
        ImFont* target;
        ImFontGlyph glyph;  // as baked alone; its UVs still in the small atlas
        int x, y;           // where it goes in the full atlas
        PixelBox from;
        const SmallBake* bake;
    };
    std::vector<Placed> placed;
    SpareRoom room = fonts.spare;
    for (SmallBake& bake : bakes) {
        if (!bake_small(fonts, bake)) return false;
        for (ImWchar c : bake.chars) {
            // No font has it: a rebuild would leave it out as well.
            const ImFontGlyph* glyph = bake.font->FindGlyphNoFallback(c);
            if (!glyph) continue;
            Placed p{bake.target, *glyph, 0, 0, {}, &bake};
            if (glyph->Visible) {
                p.from = box_of(*glyph, *bake.atlas);
                if (!place(room, p.from.width, p.from.height, &p.x, &p.y)) return false;
            }
            placed.push_back(p);
        }
    }

    const float tex_w = static_cast<float>(atlas->TexWidth);
    const float tex_h = static_cast<float>(atlas->TexHeight);
    for (const Placed& p : placed) {
        const ImFontGlyph& g = p.glyph;
        float u0 = 0.f, v0 = 0.f, u1 = 0.f, v1 = 0.f;
        if (g.Visible) {
            u0 = static_cast<float>(p.x) / tex_w;
            v0 = static_cast<float>(p.y) / tex_h;
            u1 = static_cast<float>(p.x + p.from.width) / tex_w;
            v1 = static_cast<float>(p.y + p.from.height) / tex_h;
            AtlasPatch patch{p.x, p.y, p.from.width, p.from.height, {}};
            patch.rgba.resize(size_t(p.from.width) * size_t(p.from.height) * 4);
            const ImFontAtlas& small = *p.bake->atlas;
            for (int row = 0; row < p.from.height; ++row) {
                const unsigned char* src =
                    small.TexPixelsRGBA32
                        ? reinterpret_cast<const unsigned char*>(
                              small.TexPixelsRGBA32 +
                              size_t(p.from.y + row) * size_t(small.TexWidth) + size_t(p.from.x))
                        : nullptr;
                unsigned char* dst = patch.rgba.data() + size_t(row) * size_t(p.from.width) * 4;
                std::memcpy(dst, src, size_t(p.from.width) * 4);
                // The atlas keeps its own copy until the renderer took it.
                if (atlas->TexPixelsRGBA32) {
                    std::memcpy(atlas->TexPixelsRGBA32 +
                                    size_t(p.y + row) * size_t(atlas->TexWidth) + size_t(p.x),
                                src, size_t(p.from.width) * 4);
                }
            }
            fonts.patches.push_back(std::move(patch));
        }
        // Taken as baked: the small atlas already snapped and spaced the advance.
        p.target->AddGlyph(nullptr, static_cast<ImWchar>(g.Codepoint), g.X0, g.Y0, g.X1, g.Y1, u0,
                           v0, u1, v1, g.AdvanceX);
    }
    for (const SmallBake& bake : bakes) {
        bake.target->BuildLookupTable();
        for (ImWchar c : bake.chars) fonts.at[bake.size].built.set(c);
    }
    fonts.spare = room;
    return true;
}

// [SECTION] Rebuilds

// Keeps what the page shown now and the one before drew (and, at the sizes that show typed
// text, what they drew at any size); the rest goes. True when anything went.
bool drop_old_glyphs(Fonts& fonts) {
    bool dropped = false;
    for (auto& [size, glyphs] : fonts.at) {
        const auto recent = glyphs.drawn | glyphs.drawn_before;
        const auto kept = glyphs.wanted & recent;
        dropped = dropped || kept != glyphs.wanted;
        glyphs.wanted = kept;
        glyphs.for_typing &= recent;
    }
    return dropped;
}

// Moves the glyphs readied for typing into the next build, unless a frame waits for it;
// true when some are left for a later build.
bool take_typing_glyphs(Fonts& fonts, bool frame_waits) {
    bool left = false;
    for (auto& [size, glyphs] : fonts.at) {
        if (frame_waits) {
            left = left || glyphs.for_typing.any();
            continue;
        }
        glyphs.wanted |= glyphs.for_typing;
        glyphs.for_typing.reset();
    }
    return left;
}

// `frame_waits`: a frame lacking glyphs is to be drawn again right after this rebuild.
void rebuild_atlas(Fonts& fonts, bool frame_waits) {
    const auto start = std::chrono::steady_clock::now();
    if (drop_old_glyphs(fonts)) ++fonts.record.compactions;
    const bool typing_left = take_typing_glyphs(fonts, frame_waits);
    if (!build_atlas(fonts)) {
        // Even the glyphs drawn lately do not fit: what is not in the atlas stays out.
        for (auto& [size, glyphs] : fonts.at) {
            fonts.refused |= glyphs.wanted & ~glyphs.built;
            glyphs.wanted &= glyphs.built;
        }
        if (!build_atlas(fonts)) {
            // Even the old set does not fit; draw what there is rather than nothing.
            paint_glyphs(ImGui::GetIO().Fonts, {});
        }
    }
    ImGui::GetIO().FontDefault = font_for_size(kBodySize);
    fonts.dirty = typing_left;
    ++fonts.generation;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    auto& record = fonts.record;
    record.last_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record.total_seconds += record.last_seconds;
    ++record.rebuilds;
    if (atlas->TexWidth * atlas->TexHeight > record.largest_width * record.largest_height) {
        record.largest_width = atlas->TexWidth;
        record.largest_height = atlas->TexHeight;
    }
    // The old atlas's pixels and glyph tables are free now.
    state().trim_memory = true;
}

}  // namespace

void set_max_texture_size(int pixels) {
    if (pixels > 0) state().fonts.max_texture_size = pixels;
    // Image jobs refuse pictures this renderer could not upload.
    if (pixels > 0) set_image_side_limit(static_cast<uint32_t>(pixels));
}

}  // namespace detail

// [SECTION] Public interface

using detail::state;

void set_display_scale(float pixels_per_point) {
    auto& fonts = state().fonts;
    if (!(pixels_per_point > 0.f) || pixels_per_point == fonts.pixels_per_point) return;
    fonts.pixels_per_point = pixels_per_point;
    // Every glyph is baked again at its new size in pixels.
    fonts.colour_cache.clear();
    fonts.dirty = true;
    request_frame();
}

float display_scale() {
    return state().fonts.pixels_per_point;
}

void install_fonts() {
    auto& fonts = state().fonts;
    fonts.cjk = detail::first_readable(detail::kCjkCandidates);
    fonts.emoji = detail::first_readable(detail::kEmojiCandidates);
    fonts.dirty = true;
}

void preload_fonts() {
    // The same first-readable rule as install_fonts: later candidates are not read.
    std::thread([] {
        detail::first_readable(detail::kCjkCandidates);
        detail::first_readable(detail::kEmojiCandidates);
    }).detach();
}

void seed_text(std::string_view text) {
    auto& fonts = state().fonts;
    std::string ignored;
    bool copied = false;
    detail::translate(
        fonts, text,
        [&](ImWchar c) {
            if (c < 0x20 || fonts.seeded.test(c)) return;
            detail::classify(fonts, c);
            fonts.seeded.set(c);
            fonts.dirty = true;
        },
        &ignored, &copied);
}

void typed_text_shown_at(float size) {
    detail::typed_text_size(size);
}

bool prepare_fonts() {
    auto& fonts = state().fonts;
    const bool frame_waits = std::exchange(fonts.incomplete, false);
    fonts.patches.clear();
    if (!fonts.dirty && ImGui::GetIO().Fonts->IsBuilt()) return false;
    const bool typing_waits = std::any_of(fonts.at.begin(), fonts.at.end(),
                                          [](const auto& e) { return e.second.for_typing.any(); });
    // A typed character the page lacked: a few glyphs, added without a rebuild. The glyphs
    // readied for typing wait for a rebuild that no frame waits for.
    if ((frame_waits || !typing_waits) && detail::add_in_place(fonts)) {
        fonts.dirty = typing_waits;
        ++fonts.generation;
        ++fonts.record.additions;
        return false;
    }
    detail::rebuild_atlas(fonts, frame_waits);
    return true;
}

bool frame_complete() {
    auto& fonts = state().fonts;
    detail::flush_pending_text();
    return !fonts.incomplete;
}

std::vector<AtlasPatch> take_atlas_patches() {
    return std::exchange(state().fonts.patches, {});
}

void fonts_uploaded() {
    // The renderer holds the pixels now; ImGui's copy goes, the atlas stays built.
    ImGui::GetIO().Fonts->ClearTexData();
}

AtlasStats atlas_stats() {
    const auto& fonts = state().fonts;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    AtlasStats stats;
    stats.width = atlas->TexWidth;
    stats.height = atlas->TexHeight;
    stats.largest_width = fonts.record.largest_width;
    stats.largest_height = fonts.record.largest_height;
    stats.rebuilds = fonts.record.rebuilds;
    stats.compactions = fonts.record.compactions;
    stats.additions = fonts.record.additions;
    stats.last_rebuild_seconds = fonts.record.last_seconds;
    stats.total_rebuild_seconds = fonts.record.total_seconds;
    for (const auto& [size, glyphs] : fonts.at)
        stats.glyphs += static_cast<int>(glyphs.built.count());
    return stats;
}

std::string registered_font_path(std::string_view name) {
    auto& fonts = state().fonts;
    if (name == "cjk" && fonts.cjk) return fonts.cjk->path;
    if (name == "emoji" && fonts.emoji) return fonts.emoji->path;
    return {};
}

bool atlas_has_glyph(char32_t c) {
    if (c > 0xFFFF) {
        const auto id = detail::stand_in_of(c);
        if (!id || *id == detail::kFallback) return false;
        c = *id;
    }
    ImFont* font = detail::font_for_size(kBodySize);
    return font && font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

}  // namespace trelvo::kit
