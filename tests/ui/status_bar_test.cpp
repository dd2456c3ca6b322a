// The status bar in headless frames: summary, browser button, status line and spinner.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/ui_driver.h"
#include "ui/kit/kit_testing.h"
#include "ui/panels.h"

namespace trelvo {
namespace {

using test::UiDriver;

// Label of the button that hands the page address to the system opener.
constexpr const char* kOpenPage = "🌐 查看原始网页";

// Exact match against the texts kit recorded for the last frame.
bool drew_text(const std::string& text) {
    const auto& texts = kit::recorded_texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A prefix test through rfind at position 0, since the summary's numbers vary.
bool drew_summary() {
    const auto& texts = kit::recorded_texts();
    return std::any_of(texts.begin(), texts.end(),
                       [](const std::string& t) { return t.rfind("原始页面共 ", 0) == 0; });
}

// line_count (candidate lines on the source page) is set apart from the number of parsed lines.
// The address carries a query string and non-ASCII text, so the test can check it reaches the
// opener unchanged.
QuotePage page_of(uint32_t line_count, size_t lines, std::vector<std::string> images = {}) {
    QuotePage page;
    page.url = "http://127.0.0.1:9/sj-price?a=1&b=报价";
    page.line_count = line_count;
    page.lines.resize(lines);
    page.images = std::move(images);
    return page;
}

// The mouse is moved off the window so no hover keeps frames coming. Idle, the bar draws an empty
// status and requests no further frame. Busy, the spinner requests one.
TEST(StatusBar, AfterStartUpOnlyTheEmptyStatusAndNoSpinner) {
    UiDriver driver;
    auto app = driver.make_app();
    driver.move_mouse(ImVec2(-100, -100));
    driver.frames(*app, 3);
    EXPECT_FALSE(drew_summary());
    EXPECT_FALSE(driver.find_item(kOpenPage));
    EXPECT_TRUE(drew_text(""));
    EXPECT_FALSE(kit::frame_requested()) << "nothing turns";

    app->busy = true;
    app->status = "正在抓取 手机报价";
    driver.frame(*app);
    EXPECT_TRUE(drew_text("正在抓取 手机报价"));
    EXPECT_TRUE(kit::frame_requested()) << "the spinner keeps frames coming";
}

TEST(StatusBar, SummaryCountsCandidateLinesAndQuoteLines) {
    const struct {
        QuotePage page;
        const char* summary;
    } cases[] = {
        {page_of(120, 95), "原始页面共 120 行报价，已生成表格报价 95 条"},
        // An image page counts its images as lines and makes no quote lines.
        {page_of(7, 0, std::vector<std::string>(7, "http://h/i.png")),
         "原始页面共 7 行报价，已生成表格报价 0 条"},
        {page_of(0, 0), "原始页面共 0 行报价，已生成表格报价 0 条"},
    };
    // A new driver and app per case. The summary reads line_count and the size of lines, and the
    // open button stays while a fetch is under way.
    for (const auto& c : cases) {
        UiDriver driver;
        auto app = driver.make_app();
        app->current_page = c.page;
        app->busy = true;
        app->status = "正在抓取 手机报价";
        driver.frames(*app, 2);
        EXPECT_TRUE(drew_text(c.summary)) << c.summary;
        EXPECT_TRUE(driver.find_item(kOpenPage)) << "the old page's button stays while busy";
        EXPECT_TRUE(drew_text("正在抓取 手机报价"));
    }
}

// A failed hand-off is still recorded as an opened address, and the status is left as it was.
TEST(StatusBar, ButtonHandsThePageAddressToTheOpenerAndIgnoresItsFailure) {
    UiDriver driver;
    auto app = driver.make_app();
    app->current_page = page_of(3, 2);
    app->status = "抓取完成";
    driver.frames(*app, 2);
    ASSERT_TRUE(driver.click_item(*app, kOpenPage));
    EXPECT_EQ(driver.services().opened_urls,
              (std::vector<std::string>{"http://127.0.0.1:9/sj-price?a=1&b=报价"}));

    driver.services().open_error = "xdg-open: not found";
    ASSERT_TRUE(driver.click_item(*app, kOpenPage));
    EXPECT_EQ(driver.services().opened_urls.size(), 2u);
    EXPECT_EQ(app->status, "抓取完成") << "a failed hand-off is not reported";
}

// Right-clicking a row (mouse button 1) copies it and sets the status after the bar has already
// drawn in that frame. The app must therefore request one more frame, and only that frame shows
// the new text.
TEST(StatusBar, AStatusWrittenAfterTheBarDrewAsksForTheFrameThatShowsIt) {
    UiDriver driver;
    auto app = driver.make_app();
    QuotePage page = page_of(40, 0);
    for (int i = 0; i < 40; ++i) {
        QuoteLine line;
        line.name = "P" + std::to_string(i);
        line.spec = "16G/1T";
        line.prices = {1000 + i};
        page.lines.push_back(line);
    }
    app->current_page = page;
    app->view_mode = ViewMode::Table;
    app->status = "抓取完成";
    driver.frames(*app, 2);
    // Forty rows fill the area below the header band: the right-click lands on one of them.
    driver.click(*app, ImVec2(800, 500), 1);
    ASSERT_EQ(app->status, "已复制当前行到剪贴板");
    EXPECT_FALSE(drew_text("已复制当前行到剪贴板")) << "the bar drew before the table";
    EXPECT_TRUE(kit::frame_requested()) << "frames on demand: the new status needs one more";
    driver.frame(*app);
    EXPECT_TRUE(drew_text("已复制当前行到剪贴板"));
}

}  // namespace
}  // namespace trelvo
