#pragma once
// The build-time site settings. Every scraper and update function takes a SiteConfig so
// tests can point it at a local server.

#include <string>

namespace trelvo {

// The maker's contact entries shown in the header.
struct ContactConfig {
    std::string qq_chat_origin;  // scheme + host of the QQ chat service
    std::string qq_number;       // in the QQ label and the chat link
    std::string telegram_url;    // the maker's Telegram profile
    std::string telephone;       // also the WeChat id
};

struct SiteConfig {
    std::string quote_origin;    // scheme + host, no trailing slash
    std::string quote_domain;    // named in the User-Agent
    std::string second_origin;   // scheme + host, no trailing slash
    std::string second_domain;   // second origin's host without "www."
    std::string wechat_qr_path;  // site-relative path of the WeChat QR image
    ContactConfig contacts{};
};

// The values compiled into this program build (each executable compiles its own).
const SiteConfig& built_in_site_config();

// "vintorbot/1.0 (trelvo quote extractor; contact: <quote domain>)"
std::string user_agent_for(const SiteConfig& site);

}  // namespace trelvo
