#pragma once
// The header row's pieces, beside header_contact_panel and qr_hover_previews (panels.h).
// UI thread only.

#include <string>
#include <string_view>

#include "common/site_config.h"
#include "ui/query_app.h"

namespace trelvo {

// The WeChat QR image's address on the quote site, also its key in `images`.
std::string wechat_qr_url(const SiteConfig& site);

// "{origin}/msgrd?v=3&uin={number}&site=鹭汀商行&menu=yes", the name as plain UTF-8.
std::string qq_chat_link(const ContactConfig& contacts);

// A contact button that opens `url` in the browser on a click; a failure is dropped.
void link_label(QueryApp& app, std::string_view id, std::string_view text, const std::string& url);

// The floating QR picture: 100 points wide, at the pointer + (12, 12), on the tooltip layer.
void qr_hover_preview(const kit::Texture& texture, std::string_view id);

}  // namespace trelvo
