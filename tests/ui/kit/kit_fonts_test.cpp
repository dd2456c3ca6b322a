// The font atlas's memory and growth: one mapping of each font file shared by every baked
// size, and sizes baked only once text asks for them.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "support/ui_driver.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_state.h"
#include "ui/kit/kit_testing.h"

namespace trelvo {
namespace {

using test::UiDriver;

// Lists the sizes the atlas holds a font for, one per key of `by_size` in that container's
// iteration order; the tests compare the result with exact vectors, so the order counts.
std::vector<float> baked_sizes() {
    std::vector<float> sizes;
    for (const auto& entry : kit::detail::state().fonts.by_size) sizes.push_back(entry.first);
    return sizes;
}

TEST(FontAtlas, EveryBakedSizeUsesTheOneMappingOfTheFile) {
    UiDriver driver;
    kit::install_fonts();
    const auto& fonts = kit::detail::state().fonts;
    // `fonts.cjk` is empty when no CJK font file was found, and the pointer comparison below would
    // then have nothing to match.
    if (!fonts.cjk) GTEST_SKIP() << "no CJK font file";
    // The address of the mapped bytes; each config is matched against it by pointer identity, so a
    // copied buffer would not count as a user.
    const void* mapped = fonts.cjk->data->bytes().data();
    auto body = [] {
        kit::central_panel([] {
            kit::label("鹭汀");
            kit::heading("商行");
            kit::label(kit::RichText("小字").as(kit::TextStyle::Small));
        });
    };
    // Several frames of body, heading and small text let the atlas take in all three sizes before
    // the configs are counted.
    for (int i = 0; i < 3; ++i) driver.frame(body);
    // A rebuild for new glyphs as well.
    driver.frame([] { kit::central_panel([] { kit::label("鑫"); }); });
    driver.frame(body);

    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    int users = 0;
    // Each `ImFontConfig` is one font source in the atlas; only those whose `FontData` is the very
    // same pointer count as users of the mapping.
    for (const ImFontConfig& config : atlas->ConfigData) {
        if (config.FontData == mapped) {
            ++users;
            // Not owned: the atlas never frees or copies the mapping.
            EXPECT_FALSE(config.FontDataOwnedByAtlas);
        }
    }
    // One config per baked size: the count equals the number of sizes only if no size brought its
    // own copy of the file.
    EXPECT_EQ(users, static_cast<int>(baked_sizes().size()));
    // Body, heading and small were drawn, so at least three sizes exist.
    EXPECT_GE(users, 3);
    EXPECT_TRUE(kit::atlas_has_glyph(U'鑫'));
}

TEST(FontAtlas, SizesAreBakedWhenTextAsksForThem) {
    UiDriver driver;
    kit::install_fonts();
    for (int i = 0; i < 2; ++i) {
        driver.frame([] { kit::central_panel([] { kit::label("body"); }); });
    }
    // Only body text was drawn, so no other size has been baked yet.
    EXPECT_EQ(baked_sizes(), std::vector<float>{kit::kBodySize});

    bool requested = false;
    driver.frame([&] {
        kit::central_panel([] { kit::heading("heading"); });
        // The request is read inside the frame that first drew a heading, which is the frame that
        // must ask for a rebuild.
        requested = kit::frame_requested();
    });
    EXPECT_TRUE(requested);
    // An empty frame is enough: the size was asked for in the frame before, and the atlas grows
    // before this one.
    driver.frame([] {});
    EXPECT_EQ(baked_sizes(), (std::vector<float>{kit::kBodySize, kit::kHeadingSize}));
}

// Text of `count` CJK characters from `first` on, one string.
std::string hanzi(char32_t first, int count) {
    std::string text;
    for (char32_t c = first; c < first + static_cast<char32_t>(count); ++c) append_utf8(text, c);
    return text;
}

const ImFontGlyph* glyph_at(float size, char32_t c) {
    // `FindGlyphNoFallback` returns null for a character not baked at that size, instead of the
    // fallback glyph, so null means absent.
    return kit::detail::font_for_size(size)->FindGlyphNoFallback(static_cast<ImWchar>(c));
}

TEST(FontAtlas, ACharacterIsBakedOnlyAtTheSizesItIsDrawnIn) {
    UiDriver driver;
    kit::install_fonts();
    if (kit::registered_font_path("cjk").empty()) GTEST_SKIP() << "no CJK font file";
    auto body = [] {
        kit::central_panel([] {
            kit::label("鑫");
            kit::heading("淼");
        });
    };
    for (int i = 0; i < 3; ++i) driver.frame(body);
    // Each character is baked only at the size that drew it: 鑫 at the body size and 淼 at the
    // heading size, never the other way round.
    EXPECT_NE(glyph_at(kit::kBodySize, U'鑫'), nullptr);
    EXPECT_EQ(glyph_at(kit::kBodySize, U'淼'), nullptr);
    EXPECT_NE(glyph_at(kit::kHeadingSize, U'淼'), nullptr);
    EXPECT_EQ(glyph_at(kit::kHeadingSize, U'鑫'), nullptr);
    // The program's fixed texts are ready at the body size before any text asks; at
    // other sizes they too wait until drawn.
    kit::seed_text("犇");
    driver.frame(body);
    // Seeded text is baked at the body size without being drawn, but not at the heading size,
    // where nothing has drawn it.
    EXPECT_NE(glyph_at(kit::kBodySize, U'犇'), nullptr);
    EXPECT_EQ(glyph_at(kit::kHeadingSize, U'犇'), nullptr);
}

TEST(FontAtlas, AFrameWithMissingGlyphsIsCompleteOnceTheAtlasGrew) {
    UiDriver driver;
    kit::install_fonts();
    if (kit::registered_font_path("cjk").empty()) GTEST_SKIP() << "no CJK font file";
    bool complete = false;
    auto body = [&] {
        kit::central_panel([] { kit::label(kit::RichText("鑫🌐").as(kit::TextStyle::Small)); });
        complete = kit::frame_complete();
    };
    driver.frame(body);
    // The first frame draws text whose glyphs the atlas lacks, so it reports itself as incomplete.
    EXPECT_FALSE(complete) << "drawn with glyphs the atlas lacks";
    driver.frame(body);
    // After one frame the atlas has grown, and the same text now draws complete.
    EXPECT_TRUE(complete);
    EXPECT_NE(glyph_at(kit::kSmallSize, U'鑫'), nullptr);
}

TEST(FontAtlas, PixelsAreFreedAfterTheUploadAndTheAtlasStaysBuilt) {
    UiDriver driver;
    driver.frame([] { kit::central_panel([] { kit::label("鑫"); }); });
    driver.frame([] {});
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Asserted first, so the null checks after the upload show that the upload freed the pixels
    // rather than that they never existed.
    ASSERT_NE(atlas->TexPixelsRGBA32, nullptr);
    kit::fonts_uploaded();
    EXPECT_EQ(atlas->TexPixelsRGBA32, nullptr);
    EXPECT_EQ(atlas->TexPixelsAlpha8, nullptr);
    // The atlas stays built without its pixel buffers, so glyph lookups keep working.
    EXPECT_TRUE(atlas->IsBuilt());
    driver.frame([] { kit::central_panel([] { kit::label("鑫"); }); });
    // 鑫 is already baked, so `prepare_fonts` reports that no rebuild and no upload are needed.
    EXPECT_FALSE(kit::prepare_fonts()) << "nothing new: no rebuild, no upload";
}

TEST(FontAtlas, AFullAtlasKeepsTheGlyphsOfTheLatestPages) {
    UiDriver driver;
    kit::install_fonts();
    if (kit::registered_font_path("cjk").empty()) GTEST_SKIP() << "no CJK font file";
    constexpr int kLimit = 256;
    // Caps the texture at 256 pixels a side, so three pages of 90 characters cannot all fit.
    kit::detail::set_max_texture_size(kLimit);
    // Each page alone fits; three do not.
    const std::string pages[] = {hanzi(U'\u4E00', 90), hanzi(U'\u5000', 90), hanzi(U'\u5200', 90)};
    for (const std::string& page : pages) {
        for (int i = 0; i < 2; ++i) {
            driver.frame([&] { kit::central_panel([&] { kit::label(page); }); });
        }
        // Marks the page boundary, which lets a compaction tell the last two pages from older
        // ones.
        kit::page_replaced();
    }
    driver.frame([&] { kit::central_panel([&] { kit::label(pages[2]); }); });
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // A compaction keeps the texture within the cap instead of letting it grow past it.
    EXPECT_LE(std::max(atlas->TexWidth, atlas->TexHeight), kLimit);
    EXPECT_GE(kit::atlas_stats().compactions, 1);
    EXPECT_NE(glyph_at(kit::kBodySize, U'\u5200'), nullptr) << "the page on screen";
    EXPECT_NE(glyph_at(kit::kBodySize, U'\u5000'), nullptr) << "the page before";
    EXPECT_EQ(glyph_at(kit::kBodySize, U'\u4E00'), nullptr) << "two pages ago";
    EXPECT_TRUE(kit::take_memory_trim_request());
    // The request is consumed by the first take, so a second take in a row returns false.
    EXPECT_FALSE(kit::take_memory_trim_request());
}

}  // namespace
}  // namespace trelvo
