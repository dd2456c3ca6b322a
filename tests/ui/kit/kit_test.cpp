// The toolkit layer in headless frames: panel layout, the left panel's edge, clicks,
// animation, spinner frames, hyperlinks, scroll areas and the growing font atlas.
#include "ui/kit/kit.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "support/ui_driver.h"
#include "ui/kit/kit_state.h"
#include "ui/kit/kit_testing.h"

// ImVec2 lives in the global namespace; comparisons for the expectations below.
inline bool operator==(const ImVec2& a, const ImVec2& b) {
    // Exact comparison of both coordinates with no tolerance, which the panel tests need because
    // their edges land on whole points such as 280 and 700.
    return a.x == b.x && a.y == b.y;
}
// GoogleTest finds this through the global namespace of `ImVec2` and prints failing values as (x,
// y) instead of raw bytes.
inline void PrintTo(const ImVec2& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ")";
}

namespace trelvo {
namespace {

using test::UiDriver;

ImRect window_rect(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    // With no window of that name it returns an empty rectangle, so a missing panel fails the
    // expectations below instead of crashing.
    if (!window) return ImRect();
    return window->Rect();
}

// Panels are declared top, left, bottom, then central; each takes its strip from what the earlier
// ones left.
void four_panels() {
    kit::top_panel("top", [] { kit::label("top"); });
    kit::left_panel("left", 280.f, [] { kit::label("left"); });
    kit::bottom_panel("bottom", [] { kit::label("bottom"); });
    kit::central_panel([] { kit::label("central"); });
}

TEST(KitPanels, TakeTheirStripsInOrder) {
    UiDriver driver(ImVec2(1000, 700));
    // Three frames let the panels settle their sizes before the rectangles are read.
    for (int i = 0; i < 3; ++i) driver.frame(four_panels);
    const ImRect top = window_rect("##panel_top");
    const ImRect left = window_rect("##panel_left");
    const ImRect bottom = window_rect("##panel_bottom");
    const ImRect central = window_rect("##panel_central");

    EXPECT_EQ(top.Min, ImVec2(0, 0));
    EXPECT_EQ(top.Max.x, 1000.f);
    EXPECT_GE(top.GetHeight(), 20.f);

    // The left panel starts below the top panel and runs to the bottom of the 700-point display.
    EXPECT_EQ(left.Min, ImVec2(0, top.Max.y));
    EXPECT_EQ(left.Max, ImVec2(280, 700));

    // The bottom panel starts at the left panel's right edge, so it spans only the width that
    // remains.
    EXPECT_EQ(bottom.Min.x, 280.f);
    EXPECT_EQ(bottom.Max, ImVec2(1000, 700));
    EXPECT_GE(bottom.GetHeight(), 20.f);

    // The central panel fills what is left: right of the left panel and between the top and bottom
    // panels.
    EXPECT_EQ(central.Min, ImVec2(280, top.Max.y));
    EXPECT_EQ(central.Max, ImVec2(1000, bottom.Min.y));
}

TEST(KitPanels, LeftEdgeDragChangesTheWidthForTheRun) {
    UiDriver driver(ImVec2(1000, 700));
    for (int i = 0; i < 3; ++i) driver.frame(four_panels);
    ImGuiIO& io = ImGui::GetIO();
    const float y = 300.f;
    // 278 is two points inside the left panel's 280-point edge, where the edge can be grabbed.
    io.MousePos = ImVec2(278.f, y);
    driver.frame(four_panels);
    io.MouseDown[0] = true;
    driver.frame(four_panels);
    io.MousePos = ImVec2(340.f, y);
    driver.frame(four_panels);
    io.MouseDown[0] = false;
    driver.frame(four_panels);
    driver.frame(four_panels);
    // The drag moved the mouse from 278 to 340, 62 points, so the width becomes 280 + 62 = 342;
    // the 280 passed to `panel_width` is only the default.
    EXPECT_EQ(kit::panel_width("left", 280.f), 342.f);
    EXPECT_EQ(window_rect("##panel_central").Min.x, 342.f);

    // Never narrower than 96 points.
    io.MousePos = ImVec2(340.f, y);
    driver.frame(four_panels);
    io.MouseDown[0] = true;
    driver.frame(four_panels);
    // Dragging to x = 0 would leave no width at all, so the width is clamped to its minimum.
    io.MousePos = ImVec2(0.f, y);
    driver.frame(four_panels);
    io.MouseDown[0] = false;
    driver.frame(four_panels);
    EXPECT_EQ(kit::panel_width("left", 280.f), 96.f);
}

TEST(KitWidgets, AllocatedRegionReportsHoverAndClickOnRelease) {
    UiDriver driver;
    kit::Response last;
    auto body = [&] {
        kit::central_panel([&] { last = kit::allocate("tile", kit::Vec2(240, 64)); });
    };
    driver.frame(body);
    // The centre is taken from the first frame's response, so the mouse lands inside the tile.
    const ImVec2 centre = kit::im_vec2(last.center());
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = centre;
    driver.frame(body);
    EXPECT_TRUE(last.hovered);
    EXPECT_FALSE(last.clicked);
    io.MouseDown[0] = true;
    driver.frame(body);
    // Pressing alone is no click; the click is reported on the frame of release.
    EXPECT_FALSE(last.clicked);
    io.MouseDown[0] = false;
    driver.frame(body);
    EXPECT_TRUE(last.clicked);
    EXPECT_EQ(last.size(), kit::Vec2(240, 64));

    io.MouseDown[1] = true;
    driver.frame(body);
    io.MouseDown[1] = false;
    driver.frame(body);
    // A right-button press and release sets `secondary_clicked` and leaves `clicked` false.
    EXPECT_TRUE(last.secondary_clicked);
    EXPECT_FALSE(last.clicked);
}

TEST(KitWidgets, BoolAnimationMovesOverTheAnimationTimeAndAsksForFrames) {
    UiDriver driver;
    const ImGuiID id = 12345;
    float value = -1.f;
    bool target = false;
    bool requested = false;
    auto body = [&] {
        value = kit::animate_bool(id, target);
        requested = kit::frame_requested();
    };
    driver.frame(body);
    // The first frame starts at its target, 0, with no animation and no frame asked for.
    EXPECT_EQ(value, 0.f);
    EXPECT_FALSE(requested);
    target = true;
    driver.frame(body);
    EXPECT_GT(value, 0.f);
    EXPECT_LT(value, 1.f);
    EXPECT_TRUE(requested);
    // 1/60 s frames over a 1/12 s animation: five frames in all.
    for (int i = 0; i < 4; ++i) driver.frame(body);
    // After five frames of 1/60 s the value is exactly 1.
    EXPECT_EQ(value, 1.f);
    driver.frame(body);
    // Once at rest, the animation stops asking for frames.
    EXPECT_FALSE(requested);
    target = false;
    driver.frame(body);
    EXPECT_LT(value, 1.f);
}

TEST(KitWidgets, SpinnerKeepsFramesComing) {
    UiDriver driver;
    bool requested = false;
    driver.frame([&] {
        kit::central_panel([] { kit::label("idle"); });
        requested = kit::frame_requested();
    });
    EXPECT_FALSE(requested);
    driver.frame([&] {
        kit::central_panel([] { kit::spinner(); });
        requested = kit::frame_requested();
    });
    EXPECT_TRUE(requested);
}

TEST(KitWidgets, HyperlinkClickAsksToOpenItsUrl) {
    UiDriver driver;
    std::optional<kit::OpenUrlRequest> request;
    kit::Response link;
    auto body = [&] {
        kit::central_panel(
            [&] { link = kit::hyperlink_to("verify_link", "验证页地址", "http://127.0.0.1:9/v"); });
        // The request is taken out every frame, so `request` holds only what the latest frame
        // produced.
        request = kit::take_open_url_request();
    };
    driver.frame(body);
    EXPECT_FALSE(request);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = kit::im_vec2(link.center());
    driver.frame(body);
    io.MouseDown[0] = true;
    driver.frame(body);
    io.MouseDown[0] = false;
    driver.frame(body);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, "http://127.0.0.1:9/v");
    // A plain left click asks to open the URL in place, not in a new tab.
    EXPECT_FALSE(request->new_tab);
}

TEST(KitWidgets, ScrollAreaShrinksToItsContent) {
    UiDriver driver;
    float child_height = 0.f;
    int rows = 3;
    auto body = [&] {
        kit::central_panel([&] {
            // The area is as tall as its content but at most 400 points.
            kit::vertical_scroll_area("area", 400.f, [&] {
                for (int i = 0; i < rows; ++i)
                    kit::allocate("row" + std::to_string(i), kit::Vec2(50, 30));
                child_height = ImGui::GetWindowHeight();
            });
        });
    };
    driver.frame(body);
    driver.frame(body);
    EXPECT_LT(child_height, 150.f);
    // Three 30-point rows plus the spacing between them come to more than 90 and less than 150
    // points.
    EXPECT_GT(child_height, 90.f);
    rows = 40;
    driver.frame(body);
    driver.frame(body);
    // Forty rows of 30 points exceed 400, so the area stops at its maximum and scrolls.
    EXPECT_EQ(child_height, 400.f);
}

TEST(KitFonts, TextWithNewCodePointsGrowsTheAtlasBeforeTheNextFrame) {
    UiDriver driver;
    kit::install_fonts();
    if (kit::registered_font_path("cjk").empty()) GTEST_SKIP() << "no CJK font file";
    driver.frame([] {});
    const char32_t rare = U'鑫';
    // The empty frame drew no text, so the rare character is not yet in the atlas.
    EXPECT_FALSE(kit::atlas_has_glyph(rare));
    bool requested = false;
    driver.frame([&] {
        kit::central_panel([] { kit::label("鑫"); });
        requested = kit::frame_requested();
    });
    // The frame that drew it asks for another frame, and the atlas holds it before that frame.
    EXPECT_TRUE(requested);
    driver.frame([] {});
    EXPECT_TRUE(kit::atlas_has_glyph(rare));
}

TEST(KitFonts, FirstCandidateThatReadsAsAFontWins) {
    const char* noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!std::filesystem::exists(noto)) GTEST_SKIP() << "no CJK font file";
    test::TempDir scratch("trelvo_kit_fonts");
    const auto& dir = scratch.path();
    std::filesystem::create_directories(dir / "a_folder");
    const std::string missing = (dir / "missing.ttf").string();
    const std::string folder = (dir / "a_folder").string();
    const std::string empty = (dir / "empty.ttf").string();
    const std::string junk = (dir / "junk.ttc").string();
    { std::ofstream(empty, std::ios::binary); }
    { std::ofstream(junk, std::ios::binary) << std::string(4096, '\x07'); }

    // Missing, a folder, empty and not a font: all skipped silently.
    const char* paths[] = {missing.c_str(), folder.c_str(), empty.c_str(), junk.c_str(), noto};
    // Candidates are tried in order; the first one that reads as a font is returned with its path.
    auto found = kit::detail::first_readable(paths);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, noto);

    const char* none[] = {missing.c_str(), junk.c_str()};
    // When no candidate reads as a font, the result is empty.
    EXPECT_FALSE(kit::detail::first_readable(none));
}

}  // namespace
}  // namespace trelvo

// The button's identity comes from its first argument, not its label, and the `IdScope` of 7 makes
// a repeated identity distinct.
TEST(KitWidgets, ButtonsWithOneLabelKeepTheirOwnIdentities) {
    trelvo::test::UiDriver driver;
    trelvo::kit::Response first, second, scoped;
    auto body = [&] {
        trelvo::kit::central_panel([&] {
            first = trelvo::kit::button("first", "同名");
            second = trelvo::kit::button("second", "同名");
            trelvo::kit::IdScope scope(size_t{7});
            scoped = trelvo::kit::button("first", "同名");
        });
    };
    driver.frame(body);
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.id, scoped.id);
    ImGuiIO& io = ImGui::GetIO();
    // Only the second button is clicked, so the clicks below show that identical labels do not
    // share one.
    io.MousePos = trelvo::kit::im_vec2(second.center());
    driver.frame(body);
    io.MouseDown[0] = true;
    driver.frame(body);
    io.MouseDown[0] = false;
    driver.frame(body);
    EXPECT_FALSE(first.clicked);
    EXPECT_TRUE(second.clicked);
    EXPECT_FALSE(scoped.clicked);
}
