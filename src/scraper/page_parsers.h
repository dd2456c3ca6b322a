#pragma once
// Turns fetched pages into quote pages and the other-quotes list. Pure: nothing here fetches
// (the loaders in page_loaders.h do).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "common/site_config.h"

namespace trelvo {

class HtmlDocument;

// Block text of the elements the scope selector names. Never fails.
std::string extract_block_text(const HtmlDocument& document, std::string_view scope_selector);

// Article pages and forum threads. They fill title, text, images, lines and line_count;
// url, kind and from_cache are left for the caller.
QuotePage parse_article_page(std::string_view html, const SiteConfig& site);
QuotePage parse_forum_thread(std::string_view html);

// The cosmetics page shows the pictures of a framed page: the URL of its last frame whose
// source names "cos_price", then that page's pictures (none without a frame), with title
// and line_count filled.
std::optional<std::string> parse_cosmetics_frame(std::string_view html, const SiteConfig& site);
QuotePage parse_cosmetics_page(std::optional<std::string_view> frame_html, const SiteConfig& site);

// The forum threads of the other-quotes list: the first thread for each keyword, in the
// keywords' order of appearance.
std::vector<Category> parse_thread_list(std::string_view html, const SiteConfig& site);
// The title of the second site's speech page, or its default.
std::string parse_speech_title(std::string_view html);

}  // namespace trelvo
