/*
 * Builds the User-Agent, naming the site's quote domain as contact.
 */
#include "common/site_config.h"

namespace trelvo {

std::string user_agent_for(const SiteConfig& site) {
    return "vintorbot/1.0 (trelvo quote extractor; contact: " + site.quote_domain + ")";
}

}  // namespace trelvo
