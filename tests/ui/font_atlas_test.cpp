// The font atlas's memory and growth: one mapping of each font file shared by every baked
// size, and sizes baked only once text asks for them.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <vector>

#include "support/ui_driver.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_state.h"

namespace trelvo {
namespace {

using test::UiDriver;

std::vector<float> baked_sizes() {
    std::vector<float> sizes;
    for (const auto& entry : kit::detail::state().fonts.by_size) sizes.push_back(entry.first);
    return sizes;
}

TEST(FontAtlas, EveryBakedSizeUsesTheOneMappingOfTheFile) {
    UiDriver driver;
    kit::install_fonts();
    const auto& fonts = kit::detail::state().fonts;
    if (!fonts.cjk) GTEST_SKIP() << "no CJK font file";
    const void* mapped = fonts.cjk->data->bytes().data();
    auto body = [] {
        kit::central_panel([] {
            kit::label("鹭汀");
            kit::heading("商行");
            kit::label(kit::RichText("小字").as(kit::TextStyle::Small));
        });
    };
    for (int i = 0; i < 3; ++i) driver.frame(body);
    // A rebuild for new glyphs as well.
    driver.frame([] { kit::central_panel([] { kit::label("鑫"); }); });
    driver.frame(body);

    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    int users = 0;
    for (const ImFontConfig& config : atlas->ConfigData) {
        if (config.FontData == mapped) {
            ++users;
            // Not owned: the atlas never frees or copies the mapping.
            EXPECT_FALSE(config.FontDataOwnedByAtlas);
        }
    }
    EXPECT_EQ(users, static_cast<int>(baked_sizes().size()));
    EXPECT_GE(users, 3);
    EXPECT_TRUE(kit::atlas_has_glyph(U'鑫'));
}

TEST(FontAtlas, SizesAreBakedWhenTextAsksForThem) {
    UiDriver driver;
    kit::install_fonts();
    for (int i = 0; i < 2; ++i) {
        driver.frame([] { kit::central_panel([] { kit::label("body"); }); });
    }
    EXPECT_EQ(baked_sizes(), std::vector<float>{kit::kBodySize});

    bool requested = false;
    driver.frame([&] {
        kit::central_panel([] { kit::heading("heading"); });
        requested = kit::frame_requested();
    });
    EXPECT_TRUE(requested);
    driver.frame([] {});
    EXPECT_EQ(baked_sizes(), (std::vector<float>{kit::kBodySize, kit::kHeadingSize}));
}

}  // namespace
}  // namespace trelvo
