// Caller-drawn items in a centred row with a minimum height, in headless frames.
#include <gtest/gtest.h>

#include "support/ui_driver.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_testing.h"

namespace trelvo {
namespace {

using test::UiDriver;

constexpr float kTall = 30.f;

float centre_y(const kit::RecordedItem& item) {
    return (item.min.y + item.max.y) / 2;
}

// A label, a tall button after extra space, and a default button, on a row at least
// `min_height` high.
void row_of(float min_height) {
    kit::top_panel("top", [&] {
        kit::centered_row(
            "row",
            [] {
                kit::row_label("status");
                kit::row_item(kTall, 8.f);
                kit::button("tall", "tall", kit::Vec2(0.f, kTall));
                kit::row_item(kit::frame_height());
                kit::button("small", "small");
            },
            min_height);
    });
}

TEST(KitRowItems, ItemsAreCentredOnTheMinimumHeightFromTheFirstFrame) {
    UiDriver driver(ImVec2(800, 600));
    driver.frame([] { row_of(kTall); });
    EXPECT_FALSE(kit::frame_requested()) << "the minimum holds every item";

    const auto label = driver.find_item("status");
    const auto tall = driver.find_item("tall");
    const auto small = driver.find_item("small");
    ASSERT_TRUE(label && tall && small);
    // Caller-drawn items sit on whole pixels, so their centres may differ by half a pixel.
    EXPECT_NEAR(centre_y(*label), centre_y(*tall), 1.f);
    EXPECT_NEAR(centre_y(*small), centre_y(*tall), 1.f);
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    EXPECT_NEAR(tall->min.x - label->max.x, gap + 8.f, 0.5f);
    EXPECT_NEAR(small->min.x - tall->max.x, gap, 0.5f);
}

TEST(KitRowItems, ARowThatGrowsOrShrinksAsksForAnotherFrame) {
    UiDriver driver(ImVec2(800, 600));
    const float cases[] = {kTall, 2 * kTall, 2 * kTall, kTall};
    const bool asks[] = {false, true, false, true};
    float top = 0.f;  // the row's top: where the tallest item sits on the lowest row
    for (size_t i = 0; i < 4; ++i) {
        driver.frame([&] { row_of(cases[i]); });
        EXPECT_EQ(kit::frame_requested(), asks[i]) << "frame " << i;
        const auto tall = driver.find_item("tall");
        ASSERT_TRUE(tall);
        if (i == 0) top = tall->min.y;
        // The new height holds in the frame it is given, not a frame later.
        EXPECT_NEAR(tall->min.y, top + (cases[i] - kTall) / 2, 0.5f) << "frame " << i;
    }
}

}  // namespace
}  // namespace trelvo
