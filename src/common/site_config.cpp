#include "common/site_config.h"

#include "site_config_values.h"

namespace trelvo {

const SiteConfig& built_in_site_config() {
    static const SiteConfig config{
        TRELVO_QUOTE_SITE_ORIGIN,  TRELVO_QUOTE_SITE_DOMAIN, TRELVO_SECOND_SITE_ORIGIN,
        TRELVO_SECOND_SITE_DOMAIN, TRELVO_WECHAT_QR_PATH,
    };
    return config;
}

std::string user_agent_for(const SiteConfig& site) {
    return "vintorbot/1.0 (trelvo quote extractor; contact: " + site.quote_domain + ")";
}

}  // namespace trelvo
