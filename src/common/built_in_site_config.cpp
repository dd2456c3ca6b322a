// The site values of one program build, given as compile definitions by the build.
#include "common/site_config.h"

#ifdef TRELVO_SITE_FROM_ENVIRONMENT
#include <cstdlib>
#endif

namespace trelvo {

namespace {

#ifdef TRELVO_SITE_FROM_ENVIRONMENT
// Only the sample-site build compiles this in: tests start the sample site on free ports
// and hand them over here. The real program reads no environment.
std::string from_environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}
#endif

ContactConfig contacts() {
    return ContactConfig{TRELVO_QQ_CHAT_ORIGIN, TRELVO_QQ_NUMBER, TRELVO_TELEGRAM_URL,
                         TRELVO_TELEPHONE};
}

SiteConfig make_config() {
#ifdef TRELVO_SITE_FROM_ENVIRONMENT
    return SiteConfig{
        from_environment("TRELVO_SAMPLE_QUOTE_ORIGIN", TRELVO_QUOTE_SITE_ORIGIN),
        TRELVO_QUOTE_SITE_DOMAIN,
        from_environment("TRELVO_SAMPLE_SECOND_ORIGIN", TRELVO_SECOND_SITE_ORIGIN),
        from_environment("TRELVO_SAMPLE_SECOND_DOMAIN", TRELVO_SECOND_SITE_DOMAIN),
        TRELVO_WECHAT_QR_PATH,
        contacts(),
    };
#else
    return SiteConfig{
        TRELVO_QUOTE_SITE_ORIGIN,  TRELVO_QUOTE_SITE_DOMAIN, TRELVO_SECOND_SITE_ORIGIN,
        TRELVO_SECOND_SITE_DOMAIN, TRELVO_WECHAT_QR_PATH,    contacts(),
    };
#endif
}

}  // namespace

const SiteConfig& built_in_site_config() {
    static const SiteConfig config = make_config();
    return config;
}

}  // namespace trelvo
