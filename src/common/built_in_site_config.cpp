// The site values of one program build, given as compile definitions by the build.
#include "common/site_config.h"

namespace trelvo {

const SiteConfig& built_in_site_config() {
    static const SiteConfig config{
        TRELVO_QUOTE_SITE_ORIGIN,
        TRELVO_QUOTE_SITE_DOMAIN,
        TRELVO_SECOND_SITE_ORIGIN,
        TRELVO_SECOND_SITE_DOMAIN,
        TRELVO_WECHAT_QR_PATH,
        ContactConfig{TRELVO_QQ_CHAT_ORIGIN, TRELVO_QQ_NUMBER, TRELVO_TELEGRAM_URL,
                      TRELVO_TELEPHONE},
    };
    return config;
}

}  // namespace trelvo
