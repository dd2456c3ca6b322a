#pragma once
// The header row's pieces that other files use; its entry points, header_contact_panel and
// qr_hover_previews, are in panels.h. UI thread only.

#include <string>
#include <string_view>

#include "common/site_config.h"
#include "ui/query_app.h"

namespace trelvo {

// The WeChat QR image's address on the quote site, also its key in `images`.
std::string wechat_qr_url(const SiteConfig& site);

// "{origin}/msgrd?v=3&uin={number}&site=鹭汀商行&menu=yes", the name as plain UTF-8.
std::string qq_chat_link(const ContactConfig& contacts);

}  // namespace trelvo
