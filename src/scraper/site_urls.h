#pragma once
// Where the quote sites' links lead: a link joined onto a site's origin. Pure.

#include <string>
#include <string_view>

#include "common/records.h"
#include "common/site_config.h"

namespace trelvo {

// A link that starts with "http" is taken as absolute and kept as it is.
bool starts_with_http(std::string_view link);

// Absolute URL on the quote site: a relative link is glued to the origin as it stands.
std::string quote_site_url(const SiteConfig& site, std::string_view link);

// Absolute URL on the second quote site, glued the same way.
std::string second_site_url(const SiteConfig& site, std::string_view link);

// Absolute URL of a forum link: exactly one "/" between the quote origin and the path.
std::string forum_thread_url(const SiteConfig& site, std::string_view link);

// Whether an other-quotes entry is loaded as a second-site article.
bool is_second_site_entry(const SiteConfig& site, const Category& category);

// Site-relative path of a second-site entry's URL ("/speech" when it names none).
std::string second_site_entry_path(const SiteConfig& site, std::string_view url);

}  // namespace trelvo
