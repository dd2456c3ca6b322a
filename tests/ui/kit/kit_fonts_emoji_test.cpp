// Emoji through the 16-bit atlas: stand-ins, colour pixels, widths, the fallback, and an
// atlas that would pass the texture size limit.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "support/ui_driver.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_state.h"
#include "ui/kit/kit_testing.h"

namespace trelvo {
namespace {

using test::UiDriver;

// Fonts installed, or the reason to skip.
std::string fonts_missing() {
    kit::install_fonts();
    if (kit::registered_font_path("emoji").empty()) return "no emoji font file";
    if (kit::registered_font_path("cjk").empty()) return "no CJK font file";
    return {};
}

// Draws `text` in a window, then runs a frame so the atlas is rebuilt for it.
void draw_then_prepare(UiDriver& driver, const std::string& text) {
    driver.frame([&] { kit::central_panel([&] { kit::label(text); }); });
    driver.frame([] {});
}

const ImFontGlyph* body_glyph(ImWchar c) {
    return kit::detail::font_for_size(kit::kBodySize)->FindGlyphNoFallback(c);
}

// Pixels of the glyph's atlas rectangle that are visibly coloured (not white, grey or
// black), and those that are drawn at all.
struct GlyphPixels {
    int coloured = 0;
    int drawn = 0;
};

GlyphPixels glyph_pixels(const ImFontGlyph& glyph) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    GlyphPixels out;
    if (!atlas->TexPixelsRGBA32) return out;
    const auto* pixels = reinterpret_cast<const unsigned char*>(atlas->TexPixelsRGBA32);
    const int x0 = static_cast<int>(glyph.U0 * atlas->TexWidth + 0.5f);
    const int x1 = static_cast<int>(glyph.U1 * atlas->TexWidth + 0.5f);
    const int y0 = static_cast<int>(glyph.V0 * atlas->TexHeight + 0.5f);
    const int y1 = static_cast<int>(glyph.V1 * atlas->TexHeight + 0.5f);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * atlas->TexWidth + x) * 4;
            if (p[3] < 128) continue;
            ++out.drawn;
            const int hi = std::max({p[0], p[1], p[2]});
            const int lo = std::min({p[0], p[1], p[2]});
            if (hi - lo > 60) ++out.coloured;
        }
    }
    return out;
}

TEST(Emoji, DrawnTextGetsAColouredGlyphUnderItsStandIn) {
    UiDriver driver;
    if (auto why = fonts_missing(); !why.empty()) GTEST_SKIP() << why;
    draw_then_prepare(driver, "📱 手机报价");

    const auto stand_in = kit::detail::stand_in_of(U'📱');
    ASSERT_TRUE(stand_in);
    EXPECT_GE(*stand_in, 0xE000);
    EXPECT_LE(*stand_in, 0xF8FF);
    EXPECT_TRUE(kit::atlas_has_glyph(U'📱'));

    const ImFontGlyph* glyph = body_glyph(*stand_in);
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(glyph->Colored);
    EXPECT_GT(glyph->AdvanceX, kit::kBodySize * 0.6f);
    EXPECT_LT(glyph->AdvanceX, kit::kBodySize * 1.4f);
    const GlyphPixels pixels = glyph_pixels(*glyph);
    EXPECT_GT(pixels.drawn, 10);
    // The phone is mostly dark; its screen is coloured. A grey-scale copy has none.
    EXPECT_GE(pixels.coloured, 5) << "a grey-scale copy, not the colour glyph";
}

TEST(Emoji, MeasuredWidthIsThePaintedWidth) {
    UiDriver driver;
    if (auto why = fonts_missing(); !why.empty()) GTEST_SKIP() << why;
    // Ends in the emoji, whose bitmap fills its advance: the right edge of the last quad is
    // where the measured width ends.
    const std::string text = "手机📱";
    draw_then_prepare(driver, text);
    kit::Vec2 measured;
    float painted_right = 0.f;
    const kit::Vec2 pos(100.f, 100.f);
    driver.frame([&] {
        kit::central_panel([&] {
            measured = kit::text_size(text, kit::kBodySize);
            const kit::Painter painter = kit::painter();
            const ImDrawList* draw = kit::draw_list(painter);
            const int first = draw->VtxBuffer.Size;
            kit::paint_text(painter, pos, kit::Anchor::LeftTop, text, kit::kBodySize,
                            kit::rgb(255, 255, 255));
            for (int i = first; i < draw->VtxBuffer.Size; ++i) {
                painted_right = std::max(painted_right, draw->VtxBuffer[i].pos.x);
            }
        });
    });
    const ImFontGlyph* emoji = body_glyph(*kit::detail::stand_in_of(U'📱'));
    ASSERT_NE(emoji, nullptr);
    EXPECT_GT(measured.x, 2 * emoji->AdvanceX);
    EXPECT_NEAR(painted_right, pos.x + measured.x - (emoji->AdvanceX - emoji->X1), 0.5f);
}

TEST(Emoji, StandInsPerCodePointAndTheFallbackForAMissingOne) {
    UiDriver driver;
    if (auto why = fonts_missing(); !why.empty()) GTEST_SKIP() << why;
    // U+10FFFD is a private code point no emoji font has.
    draw_then_prepare(driver, "📱 💄 📱 \U0010FFFD");
    const auto phone = kit::detail::stand_in_of(U'📱');
    const auto lipstick = kit::detail::stand_in_of(U'💄');
    ASSERT_TRUE(phone && lipstick);
    EXPECT_NE(*phone, *lipstick);
    EXPECT_TRUE(kit::atlas_has_glyph(U'💄'));

    EXPECT_FALSE(kit::atlas_has_glyph(U'\U0010FFFD'));
    const ImFont* font = kit::detail::font_for_size(kit::kBodySize);
    float width = 0.f;
    driver.frame([&] { width = kit::text_size("\U0010FFFD", kit::kBodySize).x; });
    EXPECT_FLOAT_EQ(width, font->FallbackAdvanceX);
}

TEST(Emoji, PresentationSelectorTakesNoRoom) {
    UiDriver driver;
    if (auto why = fonts_missing(); !why.empty()) GTEST_SKIP() << why;
    draw_then_prepare(driver, "🖥️ 🖥");
    float with_selector = 0.f, without = 0.f;
    driver.frame([&] {
        with_selector = kit::text_size("🖥️", kit::kBodySize).x;
        without = kit::text_size("🖥", kit::kBodySize).x;
    });
    EXPECT_GT(without, 0.f);
    EXPECT_FLOAT_EQ(with_selector, without);
}

TEST(Emoji, WindowTitlesGoThroughTheSameTranslation) {
    UiDriver driver;
    if (auto why = fonts_missing(); !why.empty()) GTEST_SKIP() << why;
    bool open = true;
    kit::WindowOptions options;
    options.title = "🌐 打开验证页";
    options.id_source = "emoji_title";
    options.open = &open;
    for (int i = 0; i < 2; ++i) driver.frame([&] { kit::floating_window(options, [] {}); });
    EXPECT_TRUE(kit::atlas_has_glyph(U'🌐'));
    const auto stand_in = kit::detail::stand_in_of(U'🌐');
    ASSERT_TRUE(stand_in);
    ImWchar wide[] = {*stand_in, 0};
    char utf8[8] = {};
    ImTextStrToUtf8(utf8, sizeof utf8, wide, nullptr);
    bool titled_with_stand_in = false;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(window->Name).starts_with(utf8)) titled_with_stand_in = true;
    }
    EXPECT_TRUE(titled_with_stand_in);
}

TEST(Emoji, AtlasPastTheTextureLimitKeepsItsOldGlyphs) {
    UiDriver driver;
    if (auto why = fonts_missing(); !why.empty()) GTEST_SKIP() << why;
    draw_then_prepare(driver, "鹭汀📱");
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int limit = std::max(atlas->TexWidth, atlas->TexHeight);
    kit::detail::set_max_texture_size(limit);

    // Thousands of new glyphs cannot fit in the atlas's present size.
    std::string many;
    for (char32_t c = U'一'; c < U'一' + 4000; ++c) {
        char utf8[8] = {};
        ImWchar wide[] = {static_cast<ImWchar>(c), 0};
        ImTextStrToUtf8(utf8, sizeof utf8, wide, nullptr);
        many += utf8;
    }
    draw_then_prepare(driver, many);
    EXPECT_LE(std::max(atlas->TexWidth, atlas->TexHeight), limit);
    EXPECT_TRUE(kit::atlas_has_glyph(U'鹭'));
    EXPECT_TRUE(kit::atlas_has_glyph(U'📱'));
    EXPECT_FALSE(kit::atlas_has_glyph(U'丁'));
    // The refused glyphs do not ask for a rebuild every frame.
    draw_then_prepare(driver, many);
    EXPECT_FALSE(kit::prepare_fonts());
}

}  // namespace
}  // namespace trelvo
