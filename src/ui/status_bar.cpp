// The status bar: the page summary and the browser button while a page is on show, then
// the status line and the spinner while a page job or the update download runs. The
// spinner is what keeps frames coming until a job's result arrives.
#include <algorithm>
#include <string>

#include "ui/handoff.h"
#include "ui/kit/kit.h"
#include "ui/panels.h"

namespace trelvo {

namespace {

constexpr float kButtonHeight = 30.f;
constexpr float kButtonTextSize = 15.f;
constexpr const char* kOpenPageText = "🌐 查看原始网页";

// The row is as high as its tallest item: the button while a page is on show.
float row_height(bool with_page) {
    const float height = kit::frame_height();
    return with_page ? std::max(height, kButtonHeight) : height;
}

}  // namespace

// Also the bottom panel's row: one row, left to right, items centred vertically.
void page_status_row(QueryApp& app) {
    const std::optional<QuotePage>& page = app.current_page;
    kit::centered_row(
        "status_row",
        [&] {
            if (page) {
                const std::string summary = "原始页面共 " + std::to_string(page->line_count) +
                                            " 行报价，已生成表格报价 " +
                                            std::to_string(page->lines.size()) + " 条";
                kit::row_label(summary);
                kit::row_item(kButtonHeight, 8.f);
                const kit::Response open = kit::filled_button(
                    "open_page",
                    kit::RichText(kOpenPageText)
                        .sized(kButtonTextSize)
                        .colored(kit::rgb(255, 255, 255))
                        .make_strong(),
                    kit::rgb(26, 115, 232), kit::rgb(21, 101, 192), kit::Vec2(0.f, kButtonHeight));
                kit::hover_text("在浏览器中打开原始网页");
                // A browser that does not start is not reported.
                if (open.clicked) (void)open_url(app, std::string(page->url));
                kit::row_item(kit::frame_height());
                kit::vertical_separator(6.f);
            }
            kit::row_label(app.status);
            if (app.busy) {
                kit::row_item(kit::frame_height());
                kit::spinner();
            }
        },
        row_height(page.has_value()));
}

}  // namespace trelvo
