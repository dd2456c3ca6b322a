// The display scale: fonts are baked at their size in pixels, while everything the layer
// measures and lays out stays in points.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "support/ui_driver.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_state.h"
#include "ui/kit/kit_testing.h"

namespace trelvo {
namespace {

using test::UiDriver;

struct Measured {
    float baked_pixels = 0.f;  // the body font's size in the atlas
    float text_width = 0.f;    // of a line of body text, in points
    float frame_height = 0.f;  // of a button, in points
    std::optional<kit::RecordedItem> button;
};

Measured measure(float scale) {
    UiDriver driver;
    kit::install_fonts();
    kit::set_display_scale(scale);
    kit::set_item_recording(true);
    Measured m;
    auto body = [&] {
        kit::central_panel([&] {
            kit::label("报价 Thinkpad 5699");
            (void)kit::button("scale_button", "立即更新");
            m.text_width = kit::text_size("报价 Thinkpad 5699", kit::kBodySize).x;
            m.frame_height = kit::frame_height();
        });
    };
    for (int i = 0; i < 3; ++i) driver.frame(body);
    m.baked_pixels = kit::detail::font_for_size(kit::kBodySize)->FontSize;
    m.button = driver.find_item("立即更新");
    return m;
}

TEST(DisplayScale, FontsAreBakedInPixelsAndTextMeasuresInPoints) {
    struct Case {
        float scale;
        float pixels;
    };
    const Measured one = measure(1.f);
    ASSERT_TRUE(one.button);
    for (const Case& c : {Case{1.f, 14.f}, Case{1.25f, 17.5f}, Case{1.5f, 21.f}, Case{2.f, 28.f}}) {
        SCOPED_TRACE(c.scale);
        const Measured m = measure(c.scale);
        EXPECT_FLOAT_EQ(m.baked_pixels, c.pixels);
        // Hinting at another pixel size moves a glyph's advance by up to a pixel.
        EXPECT_NEAR(m.text_width, one.text_width, 0.06f * one.text_width);
        EXPECT_FLOAT_EQ(m.frame_height, one.frame_height);
        ASSERT_TRUE(m.button);
        EXPECT_EQ(m.button->min, one.button->min);
        EXPECT_FLOAT_EQ(m.button->max.y - m.button->min.y, one.button->max.y - one.button->min.y);
    }
}

TEST(DisplayScale, AChangeRebakesTheAtlasBeforeTheNextFrame) {
    UiDriver driver;
    kit::install_fonts();
    auto body = [] { kit::central_panel([] { kit::label("报价"); }); };
    for (int i = 0; i < 2; ++i) driver.frame(body);
    EXPECT_FLOAT_EQ(kit::display_scale(), 1.f);
    const int rebuilds = kit::atlas_stats().rebuilds;

    kit::set_display_scale(1.5f);
    EXPECT_FLOAT_EQ(kit::display_scale(), 1.5f);
    EXPECT_TRUE(kit::prepare_fonts());
    EXPECT_EQ(kit::atlas_stats().rebuilds, rebuilds + 1);
    EXPECT_FLOAT_EQ(kit::detail::font_for_size(kit::kBodySize)->FontSize, 21.f);
    // Unchanged or no scale at all: nothing to rebuild.
    kit::set_display_scale(1.5f);
    kit::set_display_scale(0.f);
    EXPECT_FALSE(kit::prepare_fonts());
    EXPECT_FLOAT_EQ(kit::display_scale(), 1.5f);
}

}  // namespace
}  // namespace trelvo
