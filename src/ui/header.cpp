// The header row: company title, subtitle, version, the contact entries and, filling the
// rest of the row from its right end, the update area. Keeps no state between frames
// besides the two hover flags that the QR previews read at the end of the same frame.
#include "ui/header.h"

#include "ui/frame_update.h"
#include "ui/handoff.h"
#include "ui/panels.h"
#include "ui/update_area.h"

namespace trelvo {

namespace {

constexpr const char* kVersion = TRELVO_VERSION;
constexpr float kContactSize = 13.f;
constexpr float kContactHeight = 30.f;
constexpr float kPreviewWidth = 100.f;
constexpr float kPreviewOffset = 12.f;

kit::RichText contact_text(std::string_view text) {
    return kit::RichText(text).sized(kContactSize).colored(kit::rgb(31, 45, 61));
}

kit::Response contact_button(std::string_view id, std::string_view text) {
    return kit::row_button(id, contact_text(text), kit::Vec2(0.f, kContactHeight));
}

// A contact button that opens `url` in the browser on a click; a failure is dropped.
void link_label(QueryApp& app, std::string_view id, std::string_view text, const std::string& url) {
    if (contact_button(id, text).clicked) (void)open_url(app, url);
}

void version_label(const QueryApp& app) {
    const std::string version = kVersion;
    if (app.update.entry && !app.update.ready) {
        kit::row_label(kit::RichText(" v" + version + " ").as(kit::TextStyle::Small).make_weak());
        kit::row_label(kit::RichText(" ● 新版本可用 ")
                           .as(kit::TextStyle::Small)
                           .make_strong()
                           .colored(kit::rgb(217, 48, 37)));
    } else {
        kit::row_label(kit::RichText("v" + version).as(kit::TextStyle::Small).make_weak());
    }
}

// The floating QR picture: 100 points wide, at the pointer + (12, 12), on the tooltip layer.
void qr_hover_preview(const kit::Texture& texture, std::string_view id) {
    const float w = static_cast<float>(texture.width);
    const float h = static_cast<float>(texture.height);
    const kit::Vec2 lo = kit::screen_min(), hi = kit::screen_max();
    const kit::Vec2 anchor =
        kit::pointer_position().value_or(kit::Vec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2));
    const kit::Vec2 min(anchor.x + kPreviewOffset, anchor.y + kPreviewOffset);
    const float height = w > 0.f ? kPreviewWidth * h / w : 0.f;
    kit::tooltip_layer_image(id, texture, min, kit::Vec2(min.x + kPreviewWidth, min.y + height));
}

void preview_if_loaded(QueryApp& app, const std::string& key, std::string_view id) {
    if (auto texture = texture_for_url(app, key)) qr_hover_preview(*texture, id);
}

}  // namespace

std::string wechat_qr_url(const SiteConfig& site) {
    return site.quote_origin + site.wechat_qr_path;
}

std::string qq_chat_link(const ContactConfig& contacts) {
    return contacts.qq_chat_origin + "/msgrd?v=3&uin=" + contacts.qq_number +
           "&site=鹭汀商行&menu=yes";
}

// Also the top panel's row: one row, left to right, items centred vertically.
void header_contact_panel(QueryApp& app) {
    kit::centered_row("header_row", [&] {
        const ContactConfig& contacts = app.site.contacts;
        const auto title = kit::RichText("鹭汀商行").sized(22.f).colored(kit::rgb(26, 115, 232));
        if (kit::row_button("title", kit::RichText(title).make_strong()).clicked) {
            (void)open_url(app, app.site.quote_origin);
        }
        kit::row_label(kit::RichText("快速查询系统").sized(22.f).make_strong());
        version_label(app);
        kit::row_space(16.f);
        link_label(app, "qq", "QQ：" + contacts.qq_number, qq_chat_link(contacts));

        // Asked for on every frame until it arrives, after a failure only once the pause is
        // over; opening the viewer on it asks at once.
        const std::string wechat_url = wechat_qr_url(app.site);
        if (!app.images.contains(wechat_url)) request_image(app, wechat_url, ImageAsk::Repeated);
        const kit::Response wechat = contact_button("wechat_qr", "微信二维码");
        if (wechat.clicked) {
            app.viewer.show(wechat_url);
            request_image(app, wechat_url);
        }
        app.wechat_qr_hovered = wechat.hovered;

        link_label(app, "telegram", "Telegram", contacts.telegram_url);
        kit::row_label(
            kit::RichText("电话（微信同号）：" + contacts.telephone).sized(kContactSize));

        const kit::Response miniprogram = contact_button("miniprogram_qr", "微信报价小程序");
        if (miniprogram.clicked) {
            app.viewer.show(kMiniprogramQrKey);
            request_image(app, kMiniprogramQrKey);
        }
        app.miniprogram_qr_hovered = miniprogram.hovered;

        kit::right_to_left_region("update_area", [&] { update_area(app); });
    });
}

// After the image viewer, so the preview lies above it. Never starts a download.
void qr_hover_previews(QueryApp& app) {
    if (app.wechat_qr_hovered) preview_if_loaded(app, wechat_qr_url(app.site), "wx_preview");
    if (app.miniprogram_qr_hovered) preview_if_loaded(app, kMiniprogramQrKey, "mp_preview");
}

}  // namespace trelvo
