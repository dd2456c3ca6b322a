#pragma once
// The loaders: each fetches through the page cache, then hands the text to the parsers.
// Run on job threads only; a fetch error is passed on unchanged.

#include <expected>
#include <filesystem>
#include <vector>

#include "common/records.h"
#include "common/site_config.h"
#include "platform/http_client.h"

namespace trelvo {

using PageResult = std::expected<QuotePage, PageError>;

// A configured category: the cosmetics page when its name says so, else an article.
PageResult load_category_page(const HttpClient& client, const std::filesystem::path& cache_dir,
                              const Category& category, const SiteConfig& site);

// A second-site article; `category.url` is a path on the second site or absolute.
PageResult load_article_page(const HttpClient& client, const std::filesystem::path& cache_dir,
                             const Category& category, const SiteConfig& site);

// An other-quotes entry: a second-site article or a forum thread.
PageResult load_other_quote_page(const HttpClient& client, const std::filesystem::path& cache_dir,
                                 const Category& category, const SiteConfig& site);

// The other-quotes list: the forum threads, then the speech page. Any fetch failure, the
// verification page included, empties the whole list.
std::vector<Category> load_other_quotes(const HttpClient& client,
                                        const std::filesystem::path& cache_dir,
                                        const SiteConfig& site);

}  // namespace trelvo
