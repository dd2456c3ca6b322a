/*
 * Turns the quote sites' links into absolute URLs by joining a relative link onto a configured
 * origin, and tells which other-quotes entries load from the second site and what path they name
 * there. Any link starting with "http" passes through unchanged.
 */
#include "scraper/site_urls.h"

namespace trelvo {

namespace {

std::string url_on_origin(const std::string& origin, std::string_view link) {
    if (starts_with_http(link)) return std::string(link);
    // No slash is added, so a link without a leading "/" runs straight into the origin.
    return origin + std::string(link);
}

}  // namespace

bool starts_with_http(std::string_view link) {
    return link.starts_with("http");
}

std::string quote_site_url(const SiteConfig& site, std::string_view link) {
    return url_on_origin(site.quote_origin, link);
}

std::string second_site_url(const SiteConfig& site, std::string_view link) {
    return url_on_origin(site.second_origin, link);
}

std::string forum_thread_url(const SiteConfig& site, std::string_view link) {
    if (starts_with_http(link)) return std::string(link);
    // Leading slashes are dropped before one is added: "//t/9" and "t/9" both become origin +
    // "/t/9"; an empty or all-slash link gives origin + "/".
    const size_t first = link.find_first_not_of('/');
    const std::string_view path =
        first == std::string_view::npos ? std::string_view() : link.substr(first);
    return site.quote_origin + "/" + std::string(path);
}

bool is_second_site_entry(const SiteConfig& site, const Category& category) {
    return category.kind == CategoryKind::Plimo ||
           std::string_view(category.url).find(site.second_domain) != std::string_view::npos;
}

std::string second_site_entry_path(const SiteConfig& site, std::string_view url) {
    if (!starts_with_http(url)) return std::string(url);
    const size_t at = url.find(site.second_domain);
    // An absolute URL that lacks the domain, or ends right at it, names no path.
    if (at == std::string_view::npos || at + site.second_domain.size() == url.size()) {
        return "/speech";
    }
    return std::string(url.substr(at + site.second_domain.size()));
}

}  // namespace trelvo
