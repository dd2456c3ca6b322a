// The image viewer in headless frames: toolbar zoom, wheel, drag limits, copy, close and
// maximise, and the spinner while the image is missing.
#include "ui/image_viewer.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "support/ui_driver.h"
#include "ui/frame_update.h"
#include "ui/kit/kit_testing.h"

namespace trelvo {
namespace {

using test::UiDriver;

// The image key. The viewer's window id is built from it; see window().
constexpr const char* kKey = "http://127.0.0.1:9/images/a.png";

// Searches the texts that kit recorded while drawing.
bool drew_text(const std::string& text) {
    const auto& texts = kit::recorded_texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class ViewerTest : public ::testing::Test {
  protected:
    // Every viewer test starts with a 400×300 image cached and the viewer open on it at zoom 1.
    void SetUp() override {
        app = driver.make_app();
        app->images[kKey] = DecodedImage{400, 300, std::vector<uint8_t>(400 * 300 * 4, 90)};
        open(kKey);
    }
    // Opens the viewer the way the header buttons do, then runs two frames so its items are
    // recorded.
    void open(const std::string& key) {
        app->viewer.url = key;
        app->viewer.zoom = 1.f;
        app->viewer.pan = {0.f, 0.f};
        driver.frames(*app, 2);
    }
    // Sets the wheel amount and modifiers for a single frame.
    void wheel(float lines, bool shift = false, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseWheel = lines;
        io.KeyShift = shift;
        io.KeyCtrl = ctrl;
        driver.frame(*app);
    }
    // Because of the '###', ImGui identifies the window by "image_viewer:" plus the key alone,
    // whatever title is shown.
    ImGuiWindow* window() const {
        return ImGui::FindWindowByName((std::string("图片查看###image_viewer:") + kKey).c_str());
    }
    // Clicks the centre of the close square at the title bar's right end. The square's side is the
    // title height minus twice the vertical frame padding, and it is inset by the horizontal
    // padding.
    void click_close_box() {
        ImGuiWindow* w = window();
        ASSERT_TRUE(w && w->Active);
        const ImRect title = w->TitleBarRect();
        const float box = title.GetHeight() - ImGui::GetStyle().FramePadding.y * 2;
        driver.click(*app, ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - box / 2,
                                  title.GetCenter().y));
    }
    UiDriver driver;
    std::unique_ptr<QueryApp> app;
};

TEST(ZoomLabel, NearestWholePercentTiesToEven) {
    const struct {
        float zoom;
        const char* text;
    } cases[] = {{1.f, "100%"},   {0.8f, "80%"},       {0.64f, "64%"},  {0.512f, "51%"},
                 {0.2f, "20%"},   {1.953125f, "195%"}, {10.f, "1000%"}, {0.625f, "62%"},
                 {0.875f, "88%"}, {0.205f, "20%"},     {2.5f, "250%"}};
    for (const auto& c : cases) EXPECT_EQ(zoom_label_text(c.zoom), c.text) << c.zoom;
}

// Each 缩小 click multiplies the zoom by 0.8 and each 放大 click by 1.25, clamped to [0.2, 10]. For
// example, 0.8^7 ≈ 0.21 shows 21%, and one more click gives 0.168, clamped to 0.2. Going up,
// 1.25^10 ≈ 9.31 shows 931%, and the next click clamps to 10.
TEST_F(ViewerTest, ButtonsStepTheZoomWithinItsBounds) {
    EXPECT_TRUE(drew_text("100%"));
    const struct {
        const char* button;
        int clicks;
        const char* label;
    } steps[] = {
        {"缩小 -", 1, "80%"}, {"缩小 -", 1, "64%"}, {"缩小 -", 1, "51%"},
        {"缩小 -", 4, "21%"}, {"缩小 -", 1, "20%"}, {"缩小 -", 2, "20%"},
    };
    for (const auto& s : steps) {
        for (int i = 0; i < s.clicks; ++i) ASSERT_TRUE(driver.click_item(*app, s.button));
        // The extra frame lets the toolbar draw the zoom that the clicks set.
        driver.frame(*app);
        EXPECT_TRUE(drew_text(s.label)) << s.label << " at zoom " << app->viewer.zoom;
    }
    EXPECT_EQ(app->viewer.zoom, 0.2f);

    ASSERT_TRUE(driver.click_item(*app, "重置 100%"));
    EXPECT_EQ(app->viewer.zoom, 1.f);
    const struct {
        int clicks;
        const char* label;
    } ups[] = {{1, "125%"}, {1, "156%"}, {1, "195%"}, {7, "931%"}, {1, "1000%"}, {2, "1000%"}};
    for (const auto& s : ups) {
        for (int i = 0; i < s.clicks; ++i) ASSERT_TRUE(driver.click_item(*app, "放大 +"));
        driver.frame(*app);
        EXPECT_TRUE(drew_text(s.label)) << s.label << " at zoom " << app->viewer.zoom;
    }
    EXPECT_EQ(app->viewer.zoom, 10.f);
    EXPECT_EQ(app->viewer.pan, (Pan{0.f, 0.f})) << "buttons leave the pan";
}

// One wheel line up multiplies the zoom by 1.25 and one line down by 0.75, within the same bounds.
// The pan is scaled by the same factor: 40 × 1.25 = 50 and −20 × 1.25 = −25.
TEST_F(ViewerTest, WheelZoomsAndScalesThePan) {
    wheel(1.f);
    EXPECT_FLOAT_EQ(app->viewer.zoom, 1.25f);
    EXPECT_EQ(app->viewer.pan, (Pan{0.f, 0.f}));
    driver.frame(*app);
    EXPECT_FLOAT_EQ(app->viewer.zoom, 1.25f) << "one line zooms once";

    app->viewer.zoom = 1.f;
    app->viewer.pan = {40.f, -20.f};
    wheel(1.f);
    EXPECT_FLOAT_EQ(app->viewer.pan.first, 50.f);
    EXPECT_FLOAT_EQ(app->viewer.pan.second, -25.f);

    app->viewer.zoom = 1.f;
    wheel(-1.f);
    EXPECT_FLOAT_EQ(app->viewer.zoom, 0.75f);
    app->viewer.zoom = 0.25f;
    wheel(-1.f);
    EXPECT_EQ(app->viewer.zoom, 0.2f);
    app->viewer.zoom = 1.f;
    wheel(-5.f);
    EXPECT_EQ(app->viewer.zoom, 0.2f);
    app->viewer.zoom = 9.f;
    wheel(3.f);
    EXPECT_EQ(app->viewer.zoom, 10.f);

    // Shift scrolls sideways and Ctrl zooms the page: neither is a vertical amount.
    app->viewer.zoom = 1.f;
    wheel(1.f, true, false);
    wheel(1.f, false, true);
    EXPECT_EQ(app->viewer.zoom, 1.f);
}

// The pointer starts outside the window. The toolbar draws its label before the wheel is handled,
// so the new percentage needs one more frame, and kit::frame_requested reports that the frame was
// asked for.
TEST_F(ViewerTest, AWheelZoomAsksForTheFrameThatShowsItsPercentage) {
    driver.move_mouse(ImVec2(-100, -100));
    driver.frames(*app, 2);
    wheel(1.f);
    ASSERT_FLOAT_EQ(app->viewer.zoom, 1.25f);
    EXPECT_FALSE(drew_text("125%")) << "the toolbar drew before the wheel";
    EXPECT_TRUE(kit::frame_requested()) << "frames on demand: the label needs one more";
    wheel(0.f);
    EXPECT_TRUE(drew_text("125%"));
}

// On each axis the pan may be at most ±(image − view)/2 when the image is larger than the view,
// and 0 otherwise. For 800×600 in a 600×500 view, x stays within ±100 and y within ±50. A height
// of 300 fits in 500, so y is pinned to 0.
TEST(ClampPan, KeepsTheImageEdgesWithinTheView) {
    const kit::Vec2 view(600.f, 500.f);
    const struct {
        kit::Vec2 image;
        Pan pan;
        Pan clamped;
    } cases[] = {
        {{400.f, 300.f}, {80.f, -60.f}, {0.f, 0.f}},
        {{800.f, 600.f}, {30.f, -20.f}, {30.f, -20.f}},
        {{800.f, 600.f}, {250.f, -90.f}, {100.f, -50.f}},
        {{800.f, 600.f}, {-250.f, 90.f}, {-100.f, 50.f}},
        {{800.f, 300.f}, {-250.f, 90.f}, {-100.f, 0.f}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_pan(c.pan, c.image, view), c.clamped) << c.image.x << "x" << c.image.y;
    }
}

TEST_F(ViewerTest, DragMovesThePanWithinTheLimits) {
    const auto view = driver.find_item("viewer_view");
    ASSERT_TRUE(view);
    const ImVec2 size(view->max.x - view->min.x, view->max.y - view->min.y);
    const ImVec2 centre((view->min.x + view->max.x) / 2, (view->min.y + view->max.y) / 2);
    // Presses at the view centre, moves in four equal steps and then releases, with one frame
    // each, so the drag is seen across several frames.
    auto drag = [&](ImVec2 by) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = centre;
        driver.frame(*app);
        io.MouseDown[0] = true;
        driver.frame(*app);
        for (int i = 1; i <= 4; ++i) {
            io.MousePos = ImVec2(centre.x + by.x * i / 4, centre.y + by.y * i / 4);
            driver.frame(*app);
        }
        io.MouseDown[0] = false;
        driver.frame(*app);
    };
    // The pinned case only holds if the 400×300 image fits inside the view.
    ASSERT_LT(400.f, size.x);
    ASSERT_LT(300.f, size.y);
    drag(ImVec2(120.f, -80.f));
    EXPECT_EQ(app->viewer.pan, (Pan{0.f, 0.f})) << "smaller than the view: pinned";

    // At 1600×1200 the image is larger than the view, so the pan follows the pointer's movement
    // until it reaches the ±(image − view)/2 limit.
    app->viewer.zoom = 4.f;  // 1600 × 1200
    drag(ImVec2(40.f, -30.f));
    EXPECT_FLOAT_EQ(app->viewer.pan.first, 40.f);
    EXPECT_FLOAT_EQ(app->viewer.pan.second, -30.f);
    drag(ImVec2(2000.f, -2000.f));
    EXPECT_FLOAT_EQ(app->viewer.pan.first, (1600.f - size.x) / 2);
    EXPECT_FLOAT_EQ(app->viewer.pan.second, -(1200.f - size.y) / 2);
}

TEST_F(ViewerTest, RightClickAndCopyButtonCopyTheImage) {
    const auto view = driver.find_item("viewer_view");
    ASSERT_TRUE(view);
    // Button 1 is the right click. It copies the whole 400×300 image and sets the success status.
    driver.click(*app, ImVec2((view->min.x + view->max.x) / 2, (view->min.y + view->max.y) / 2), 1);
    EXPECT_EQ(app->status, "图片已复制到剪贴板");
    ASSERT_EQ(driver.services().clipboard_images.size(), 1u);
    EXPECT_EQ(driver.services().clipboard_images[0].width, 400u);

    driver.services().clipboard_error = "xclip: not found";
    ASSERT_TRUE(driver.click_item(*app, "复制图片"));
    EXPECT_EQ(app->status, "复制失败: 写入剪贴板失败: xclip: not found");
}

// Maximised fills the display from the origin. Closing with the title-bar box clears the url and
// resets zoom and pan, but keeps maximized, so the next opening is maximised too.
TEST_F(ViewerTest, CloseBoxResetsAndKeepsTheMaximisedState) {
    ASSERT_TRUE(driver.click_item(*app, "最大化"));
    EXPECT_TRUE(app->viewer.maximized);
    driver.frames(*app, 2);
    ASSERT_TRUE(driver.find_item("还原"));
    ImGuiWindow* w = window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Size.x, ImGui::GetIO().DisplaySize.x);
    EXPECT_EQ(w->Size.y, ImGui::GetIO().DisplaySize.y);
    EXPECT_EQ(w->Pos.x, 0.f);
    EXPECT_EQ(w->Pos.y, 0.f);

    app->viewer.zoom = 2.f;
    app->viewer.pan = {10.f, 5.f};
    click_close_box();
    EXPECT_FALSE(app->viewer.url);
    EXPECT_EQ(app->viewer.zoom, 1.f);
    EXPECT_EQ(app->viewer.pan, (Pan{0.f, 0.f}));
    EXPECT_TRUE(app->viewer.maximized);

    open(kKey);
    EXPECT_TRUE(driver.find_item("还原"));
    ASSERT_TRUE(driver.click_item(*app, "还原"));
    EXPECT_FALSE(app->viewer.maximized);
    driver.frames(*app, 2);
    EXPECT_TRUE(driver.find_item("最大化"));
    EXPECT_LT(window()->Size.x, ImGui::GetIO().DisplaySize.x);
}

TEST_F(ViewerTest, CloseButtonClosesAndResetRestoresZoomAndPan) {
    app->viewer.zoom = 2.f;
    app->viewer.pan = {10.f, 5.f};
    // Reset puts zoom and pan back but leaves the viewer open on the same key.
    ASSERT_TRUE(driver.click_item(*app, "重置 100%"));
    EXPECT_EQ(app->viewer.zoom, 1.f);
    EXPECT_EQ(app->viewer.pan, (Pan{0.f, 0.f}));
    EXPECT_EQ(app->viewer.url, kKey);

    // With the image there the view takes all the height and "关闭" is cut off below it;
    // while an image is missing it shows under the spinner.
    app->viewer.url = "http://127.0.0.1:9/images/missing.png";
    driver.frames(*app, 2);
    ASSERT_TRUE(driver.click_item(*app, "关闭"));
    EXPECT_FALSE(app->viewer.url);
}

TEST_F(ViewerTest, MissingImageShowsTheSpinnerAndKeepsAsking) {
    const std::string missing = "http://127.0.0.1:9/images/missing.png";
    driver.services().jobs.clear();
    app->viewer.url = missing;
    driver.frames(*app, 3);
    EXPECT_TRUE(kit::frame_requested()) << "the spinner keeps frames coming";
    EXPECT_FALSE(driver.find_item("复制图片"));
    EXPECT_TRUE(driver.find_item("关闭"));
    // Three frames give exactly one download job for the missing key.
    EXPECT_EQ(driver.services().inputs_of(JobKind::ImageDownload),
              (std::vector<std::string>{missing}));

    // A failed download leaves it missing; the viewer asks again after a pause, not on
    // every frame that its spinner brings.
    WorkerMsg failed{WorkerMsg::Image{missing, std::unexpected(std::string("HTTP 404 Not Found"))}};
    app->sender.send(std::move(failed));
    driver.frames(*app, 20);
    EXPECT_EQ(app->status, "图片加载失败: HTTP 404 Not Found");
    // Twenty frames after the failure bring no second request.
    EXPECT_EQ(driver.services().inputs_of(JobKind::ImageDownload).size(), 1u);
    // The pause is thirty seconds: still waiting at 29, asked again by 31.
    driver.services().clock += std::chrono::seconds(29);
    driver.frames(*app, 2);
    EXPECT_EQ(driver.services().inputs_of(JobKind::ImageDownload).size(), 1u);
    driver.services().clock += std::chrono::seconds(2);
    driver.frame(*app);
    EXPECT_EQ(driver.services().inputs_of(JobKind::ImageDownload).size(), 2u);
    // The viewer stays open on the missing key throughout.
    EXPECT_EQ(app->viewer.url, missing);
}

}  // namespace
}  // namespace trelvo
