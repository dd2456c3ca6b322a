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

}  // namespace trelvo
