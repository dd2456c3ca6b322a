// Fonts: the candidate files, the proportional family (cjk, default, emoji) and an atlas
// that grows on demand. ImWchar is 16-bit in this ImGui build, so code points above U+FFFF
// (most emoji) are never in the atlas and draw as the fallback glyph.
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>

#include "common/text.h"
#include "ui/kit/kit_state.h"

namespace trelvo::kit {
namespace detail {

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
};

// The sizes baked into the atlas; other sizes scale the nearest one.
constexpr std::array kBakedSizes{10.f, 13.f, 14.f, 15.f, 16.f, 18.f, 20.f, 22.f, 24.f};

// A file FreeType cannot open would leave the atlas unbuilt, and ImGui stops at the next
// frame; such a file counts as unreadable, so the next candidate is tried.
bool opens_as_font(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    static const ImWchar kSpace[] = {0x20, 0x20, 0};
    ImFontAtlas probe;
    probe.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.FontNo = 0;
    probe.AddFontFromMemoryTTF(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                               13.f, &config, kSpace);
    return probe.Build();
}

// Font files are read once per process: tests make many contexts, and an atlas rebuild
// must not read the disk again.
std::shared_ptr<const std::vector<uint8_t>> read_font_file(const char* path) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::error_code ec;
    // Only regular files: reading a folder throws from the stream buffer.
    if (std::filesystem::is_regular_file(path, ec)) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> data;
        std::vector<char> chunk(1 << 16);
        // istream::read turns a failing read into badbit instead of throwing.
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
               in.gcount() > 0) {
            data.insert(data.end(), chunk.data(), chunk.data() + in.gcount());
        }
        if (!in.bad() && !data.empty() && opens_as_font(data)) {
            bytes = std::make_shared<const std::vector<uint8_t>>(std::move(data));
        }
    }
    cache[path] = bytes;
    return bytes;
}

ImFont* add_file(ImFontAtlas* atlas, const FontFile& file, float size, bool merge,
                 const ImWchar* ranges) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes stay ours for the next rebuild
    config.FontNo = 0;
    config.MergeMode = merge;
    config.OversampleH = 1;
    config.PixelSnapH = true;
    return atlas->AddFontFromMemoryTTF(const_cast<uint8_t*>(file.bytes->data()),
                                       static_cast<int>(file.bytes->size()), size, &config, ranges);
}

void rebuild_atlas(Fonts& fonts) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

    ImFontGlyphRangesBuilder builder;
    for (ImWchar c = 0x20; c < 0x7F; ++c) builder.AddChar(c);
    builder.AddChar(0xFFFD);
    for (size_t c = 1; c < fonts.wanted.size(); ++c) {
        if (fonts.wanted.test(c)) builder.AddChar(static_cast<ImWchar>(c));
    }
    fonts.ranges.clear();
    builder.BuildRanges(&fonts.ranges);
    fonts.built = fonts.wanted;
    for (ImWchar c = 0x20; c < 0x7F; ++c) fonts.built.set(c);

    fonts.by_size.clear();
    for (float size : kBakedSizes) {
        ImFont* font = nullptr;
        if (fonts.cjk) font = add_file(atlas, *fonts.cjk, size, false, fonts.ranges.Data);
        ImFontConfig defaults;
        defaults.SizePixels = size;
        defaults.MergeMode = font != nullptr;
        ImFont* merged = atlas->AddFontDefault(&defaults);
        if (!font) font = merged;
        if (fonts.emoji) add_file(atlas, *fonts.emoji, size, true, fonts.ranges.Data);
        fonts.by_size.emplace_back(size, font);
    }
    atlas->Build();
    ImGui::GetIO().FontDefault = font_for_size(kBodySize);
    fonts.dirty = false;
    ++fonts.generation;
}

}  // namespace

std::optional<FontFile> first_readable(std::span<const char* const> paths) {
    for (const char* path : paths) {
        if (auto bytes = read_font_file(path)) return FontFile{path, std::move(bytes)};
    }
    return std::nullopt;
}

void note_text(std::string_view text) {
    auto& fonts = state().fonts;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t len = 1;
        const char32_t c = static_cast<unsigned char>(text[pos]) < 0x80
                               ? static_cast<char32_t>(text[pos])
                               : decode_utf8_at(text, pos, &len);
        pos += len;
        if (c >= fonts.wanted.size() || c < 0x20) continue;
        if (!fonts.wanted.test(c)) {
            fonts.wanted.set(c);
            if (!fonts.built.test(c)) {
                fonts.dirty = true;
                request_frame();
            }
        }
    }
}

ImFont* font_for_size(float size) {
    auto& fonts = state().fonts;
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

}  // namespace detail

using detail::state;

void install_fonts() {
    auto& fonts = state().fonts;
    fonts.cjk = detail::first_readable(detail::kCjkCandidates);
    fonts.emoji = detail::first_readable(detail::kEmojiCandidates);
    fonts.dirty = true;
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
    if (c > 0xFFFF) return false;
    ImFont* font = detail::font_for_size(kBodySize);
    return font && font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

}  // namespace trelvo::kit
