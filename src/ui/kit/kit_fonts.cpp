// Fonts: the candidate files, the proportional family (cjk, default, emoji) and an atlas
// that grows on demand, in glyphs and in baked sizes.
//
// [SECTION] Candidates and files
// [SECTION] Text as ImGui sees it
// [SECTION] Baked sizes
// [SECTION] Atlas build
// [SECTION] Public interface
//
// ImWchar is 16-bit in this ImGui build. Emoji are not baked by ImGui at all: each one the
// text asks for gets a custom glyph rectangle at every baked size, under a Private Use Area
// stand-in when its code point lies above U+FFFF, and the emoji font's colour glyph is
// painted into the RGBA atlas after Build.
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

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

void want(Fonts& fonts, ImWchar c) {
    if (c < 0x20 || fonts.wanted.test(c) || fonts.refused.test(c)) return;
    fonts.wanted.set(c);
    // The default font has Latin-1; past it the family is cjk, default, emoji.
    if (c >= 0x100 && !fonts.colour.test(c) && fonts.emoji &&
        !(fonts.cjk && font_has_glyph(*fonts.cjk->data, c)) &&
        font_has_glyph(*fonts.emoji->data, c)) {
        fonts.colour.set(c);
        fonts.colour_glyphs.emplace_back(c, c);
    }
    if (!fonts.built.test(c)) {
        fonts.dirty = true;
        request_frame();
    }
}

// The stand-in of a code point above U+FFFF; the fallback when the emoji font lacks it or
// the Private Use Area is spent.
ImWchar stand_in(Fonts& fonts, char32_t c) {
    if (auto it = fonts.stand_ins.find(c); it != fonts.stand_ins.end()) return it->second;
    ImWchar id = kFallback;
    if (fonts.emoji && fonts.next_stand_in <= kLastStandIn &&
        font_has_glyph(*fonts.emoji->data, c)) {
        id = fonts.next_stand_in++;
        fonts.colour.set(id);
        fonts.colour_glyphs.emplace_back(id, c);
    }
    fonts.stand_ins.emplace(c, id);
    return id;
}

}  // namespace

ImText im_text(std::string_view text) {
    ImText out(text);
    auto& fonts = state().fonts;
    size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            want(fonts, byte);
            if (out.copied_) out.owned_.push_back(static_cast<char>(byte));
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
        if (shown != c && !out.copied_) {
            out.owned_.assign(text.substr(0, pos));
            out.copied_ = true;
        }
        if (shown != 0) {
            want(fonts, static_cast<ImWchar>(shown));
            if (out.copied_) append_utf8(out.owned_, shown);
        }
        pos += len;
    }
    return out;
}

void note_text(std::string_view text) {
    (void)im_text(text);
}

std::optional<ImWchar> stand_in_of(char32_t c) {
    const auto& fonts = state().fonts;
    if (auto it = fonts.stand_ins.find(c); it != fonts.stand_ins.end()) return it->second;
    return std::nullopt;
}

// [SECTION] Baked sizes

namespace {

float baked_size_for(float size) {
    for (float baked : kBakedSizes) {
        if (baked >= size) return baked;
    }
    return kBakedSizes.back();
}

bool contains(const std::vector<float>& sizes, float size) {
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

}  // namespace

ImFont* font_for_size(float size) {
    auto& fonts = state().fonts;
    const float wanted = baked_size_for(size);
    if (!contains(fonts.sizes, wanted) && !contains(fonts.refused_sizes, wanted)) {
        fonts.sizes.insert(std::upper_bound(fonts.sizes.begin(), fonts.sizes.end(), wanted),
                           wanted);
        fonts.dirty = true;
        request_frame();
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
    pushed_ = true;
    // Draw the baked font at the asked size: the glyphs scale with the base size.
    g.FontBaseSize = size * g.IO.FontGlobalScale;
    g.FontSize = g.CurrentWindow ? g.CurrentWindow->CalcFontSize() : g.FontBaseSize;
    g.DrawListSharedData.FontSize = g.FontSize;
}

FontScope::~FontScope() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (pushed_) ImGui::PopFont();
    g.FontBaseSize = saved_base_size_;
    g.FontSize = saved_size_;
    g.DrawListSharedData.FontSize = saved_shared_size_;
}

// [SECTION] Atlas build

namespace {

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

const ColourGlyph* colour_glyph(Fonts& fonts, char32_t c, float size) {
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

// False when the atlas would pass the texture size limit.
bool build_atlas(Fonts& fonts) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

    ImFontGlyphRangesBuilder builder;
    for (ImWchar c = 0x20; c < 0x7F; ++c) builder.AddChar(c);
    builder.AddChar(kFallback);
    for (size_t c = 0x7F; c < fonts.wanted.size(); ++c) {
        if (fonts.wanted.test(c) && !fonts.colour.test(c)) builder.AddChar(static_cast<ImWchar>(c));
    }
    fonts.ranges.clear();
    builder.BuildRanges(&fonts.ranges);

    if (fonts.sizes.empty()) fonts.sizes.push_back(kBodySize);
    std::vector<Paint> paints;
    fonts.by_size.clear();
    for (float size : fonts.sizes) {
        ImFont* font = nullptr;
        if (fonts.cjk) font = add_file(atlas, *fonts.cjk, size, fonts.ranges.Data);
        ImFontConfig defaults;
        defaults.SizePixels = size;
        defaults.MergeMode = font != nullptr;
        ImFont* merged = atlas->AddFontDefault(&defaults);
        if (!font) font = merged;
        for (const auto& [id, c] : fonts.colour_glyphs) {
            if (!fonts.emoji || !fonts.wanted.test(id)) continue;
            const ColourGlyph* glyph = colour_glyph(fonts, c, size);
            if (!glyph) continue;
            const int rect = atlas->AddCustomRectFontGlyph(
                font, id, static_cast<int>(glyph->image.width),
                static_cast<int>(glyph->image.height), glyph->advance, glyph->offset);
            paints.push_back(Paint{rect, font, id, glyph});
        }
        fonts.by_size.emplace_back(size, font);
    }
    if (!atlas->Build()) {
        // A font FreeType opened but cannot bake: the default font alone still draws.
        atlas->Clear();
        fonts.by_size.clear();
        for (float size : fonts.sizes) {
            ImFontConfig defaults;
            defaults.SizePixels = size;
            fonts.by_size.emplace_back(size, atlas->AddFontDefault(&defaults));
        }
        atlas->Build();
        paints.clear();
    }
    if (atlas->TexWidth > fonts.max_texture_size || atlas->TexHeight > fonts.max_texture_size) {
        return false;
    }
    paint_glyphs(atlas, paints);
    fonts.built = fonts.wanted;
    for (ImWchar c = 0x20; c < 0x7F; ++c) fonts.built.set(c);
    return true;
}

void rebuild_atlas(Fonts& fonts) {
    const auto previous_glyphs = fonts.built;
    std::vector<float> previous_sizes;
    for (const auto& entry : fonts.by_size) previous_sizes.push_back(entry.first);
    if (!build_atlas(fonts)) {
        // Keep the old glyphs: what this build added stays out for the run.
        fonts.refused |= fonts.wanted & ~previous_glyphs;
        fonts.wanted &= previous_glyphs;
        if (!previous_sizes.empty()) {
            for (float size : fonts.sizes) {
                if (!contains(previous_sizes, size)) fonts.refused_sizes.push_back(size);
            }
            fonts.sizes = previous_sizes;
        }
        if (!build_atlas(fonts)) {
            // Even the old set does not fit; draw what there is rather than nothing.
            paint_glyphs(ImGui::GetIO().Fonts, {});
        }
    }
    ImGui::GetIO().FontDefault = font_for_size(kBodySize);
    fonts.dirty = false;
    ++fonts.generation;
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
    detail::note_text(text);
}

bool prepare_fonts() {
    auto& fonts = state().fonts;
    if (!fonts.dirty && ImGui::GetIO().Fonts->IsBuilt()) return false;
    detail::rebuild_atlas(fonts);
    return true;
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
