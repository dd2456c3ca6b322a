#pragma once
// Turns article pages, forum threads and second-site entries into quote pages.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/records.h"
#include "common/site_config.h"
#include "platform/http_client.h"

namespace trelvo {

class HtmlDocument;

// Absolute URL on the second quote site; a value starting with "http" is kept unchanged.
std::string second_site_url(const SiteConfig& site, std::string_view path);

std::expected<QuotePage, std::string> load_article_page(const HttpClient& client,
                                                        const std::filesystem::path& cache_dir,
                                                        const Category& category,
                                                        const SiteConfig& site);

std::expected<QuotePage, std::string> load_other_quote_page(const HttpClient& client,
                                                            const std::filesystem::path& cache_dir,
                                                            const Category& category,
                                                            const SiteConfig& site);

// Block text of the elements the scope selector names. Pure; never fails.
std::string extract_block_text(const HtmlDocument& document, std::string_view scope_selector);

// The loaders' work after the fetch, pure. They fill title, text, images, lines and
// line_count; url, kind and from_cache are left for the caller.
QuotePage parse_article_page(std::string_view html, const SiteConfig& site);
QuotePage parse_forum_thread(std::string_view html);

// Whether an other-quotes entry is loaded as a second-site article.
bool is_second_site_entry(const SiteConfig& site, const Category& category);
// Site-relative path of a second-site entry's URL ("/speech" when it names none).
std::string second_site_entry_path(const SiteConfig& site, std::string_view url);
// Absolute URL of a forum thread entry.
std::string forum_thread_url(const SiteConfig& site, std::string_view url);

}  // namespace trelvo
