// Centred rows and right-to-left regions of the toolkit layer in headless frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_driver.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_testing.h"

namespace trelvo {
namespace {

using test::UiDriver;

float centre_y(const kit::RecordedItem& item) {
    return (item.min.y + item.max.y) / 2;
}

// A top panel holding one row: items of three heights, a space, then a right-to-left region.
void row_in_panel() {
    kit::top_panel("top", [] {
        kit::centered_row("row", [] {
            kit::row_button("big", kit::RichText("大").sized(22.f));
            kit::row_label(kit::RichText("small").as(kit::TextStyle::Small));
            kit::row_space(16.f);
            kit::row_button("tall", "tall", kit::Vec2(0.f, 30.f));
            kit::right_to_left_region("rtl", [] {
                kit::row_button("first", "first");
                kit::row_label("second");
            });
        });
    });
}

TEST(KitRows, ItemsShareOneCentreLineAndTheRegionRunsFromTheRightEdge) {
    UiDriver driver(ImVec2(800, 600));
    driver.frame(row_in_panel);
    EXPECT_TRUE(kit::frame_requested()) << "the first frame measures the row";
    driver.frame(row_in_panel);

    std::vector<kit::RecordedItem> items;
    for (const char* label : {"大", "small", "tall", "first", "second"}) {
        auto item = driver.find_item(label);
        ASSERT_TRUE(item) << label;
        items.push_back(*item);
    }
    for (const auto& item : items)
        EXPECT_NEAR(centre_y(item), centre_y(items[2]), 0.5f) << item.label;
    // Left to right, the space between "small" and "tall" wider than the usual gap.
    EXPECT_LT(items[0].max.x, items[1].min.x);
    EXPECT_GT(items[2].min.x - items[1].max.x, 16.f);
    // Right to left: the first item at the row's right edge, the next to its left.
    EXPECT_NEAR(items[3].max.x, 800.f - ImGui::GetStyle().WindowPadding.x, 1.f);
    EXPECT_LT(items[4].max.x, items[3].min.x);
    EXPECT_GT(items[4].min.x, items[2].max.x);
}

}  // namespace
}  // namespace trelvo
