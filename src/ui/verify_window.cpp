// The verification window, shown while verify.url is set. The content only sets flags;
// the window's step acts on them after the window, in a fixed order, so whatever the
// content reports the outcome is the same.
#include <algorithm>
#include <string>

#include "ui/handoff.h"
#include "ui/kit/kit.h"
#include "ui/left_panel.h"
#include "ui/panels.h"

namespace trelvo {

namespace {

constexpr float kContentWidth = 420.f;
constexpr float kButtonTextSize = 15.f;
constexpr float kButtonHeight = 36.f;

struct VerifyFlags {
    bool open = false;   // "🌐 打开验证页"
    bool retry = false;  // "已完成验证，重试"
    bool close = false;  // "关闭"
};

// Strong text on the light look is black, which does not read on these dark fills; white
// does, as on the status bar's button of the same blue.
kit::RichText on_fill(const char* text) {
    return kit::RichText(text)
        .sized(kButtonTextSize)
        .colored(kit::rgb(255, 255, 255))
        .make_strong();
}

void verify_dialog_buttons(VerifyFlags& flags) {
    const float row = std::max(kButtonHeight, kit::frame_height());
    kit::centered_row(
        "verify_buttons",
        [&] {
            kit::row_item(kButtonHeight);
            if (kit::filled_button("verify_open", on_fill("🌐 打开验证页"), kit::rgb(26, 115, 232),
                                   std::nullopt, kit::Vec2(140.f, kButtonHeight))
                    .clicked) {
                flags.open = true;
            }
            kit::row_item(kButtonHeight);
            if (kit::filled_button("verify_retry", on_fill("已完成验证，重试"),
                                   kit::rgb(46, 125, 50), std::nullopt,
                                   kit::Vec2(160.f, kButtonHeight))
                    .clicked) {
                flags.retry = true;
            }
            kit::row_item(kit::frame_height());
            if (kit::button("verify_close", "关闭").clicked) flags.close = true;
        },
        row);
}

void verify_dialog_body(VerifyFlags& flags, const std::string& url) {
    kit::label_wrapped_within(
        kit::RichText("当前 IP 被判定为异常访问，需先完成安全验证才能抓取报价。").sized(15.f),
        kContentWidth);
    kit::add_space(6.f);
    kit::label_wrapped_within(kit::RichText("请点击下方按钮打开验证页，在浏览器中完成算术题验证"
                                            "（约 10 分钟内有效）。验证通过后回到本程序点击"
                                            "「已完成验证，重试」。")
                                  .sized(13.f)
                                  .make_weak(),
                              kContentWidth);
    kit::add_space(10.f);
    verify_dialog_buttons(flags);
    kit::add_space(6.f);
    // The layer opens the link itself (a modifier or a middle click asks for a new tab).
    kit::hyperlink_to("verify_link", "验证页地址", url);
}

// Fetches the retry target again; the target stays, so a second verification failure can
// be retried once more.
void retry(QueryApp& app) {
    if (!app.verify.retry_target) {
        app.status = "没有可重试的目标，请重新点击品类";
        return;
    }
    if (const auto* category =
            std::get_if<RetryTarget::CategoryIndex>(&app.verify.retry_target->value)) {
        start_category_fetch(app, category->index);
        return;
    }
    Category entry = std::get<RetryTarget::OtherQuote>(app.verify.retry_target->value).entry;
    app.busy = true;
    app.status = "正在重试抓取 " + entry.name;
    start_other_quote_job(app, std::move(entry));
}

}  // namespace

void verification_window(QueryApp& app) {
    if (!app.verify.url) return;
    const std::string url = *app.verify.url;
    bool window_open = true;
    VerifyFlags flags;
    kit::WindowOptions options;
    options.title = "⚠ IP 安全验证";
    options.open = &window_open;
    options.collapsible = false;
    options.resizable = false;
    options.anchor_center = true;
    kit::floating_window(options, [&] { verify_dialog_body(flags, url); });

    if (!window_open || flags.close) app.verify.url.reset();
    if (flags.open) {
        // A browser that does not start is not reported: the user can still use the link.
        (void)open_url(app, url);
        app.status = "已打开验证页，请在浏览器完成验证后点「重试」";
    }
    if (flags.retry) {
        app.verify.url.reset();
        retry(app);
    }
}

}  // namespace trelvo
