/*
 * Each loader builds a URL from the site config, fetches it through fetch_parseable, hands the
 * text to a parser, then stamps url, kind and from_cache on the result. fetch_parseable adds a
 * refusal check on top of the cached fetch, so an oversized page fails the same way a network
 * error does. Cosmetics categories take two fetches: the outer page, then its framed price page.
 * The other-quotes list also takes two fetches: the forum thread list, then the second site's
 * speech page.
 */
#include "scraper/page_loaders.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/html.h"
#include "scraper/page_cache.h"
#include "scraper/page_parsers.h"
#include "scraper/site_urls.h"

namespace trelvo {

namespace {

// Matched as a substring anywhere in the category name, so any name containing it is routed to the
// cosmetics loader instead of the article loader.
constexpr std::string_view kCosmeticsMarker = "化妆品";
// A path on the quote site; quote_site_url joins it to the quote origin.
constexpr std::string_view kThreadListPath =
    "/forum.php?mod=forumdisplay&fid=36&filter=typeid&typeid=19";
constexpr std::string_view kSpeechPath = "/speech";

// Every page the loaders parse comes through here: a page whose markup would keep the
// parser busy too long is refused like a failed fetch.
std::expected<FetchedPage, PageError> fetch_parseable(const HttpClient& client,
                                                      const std::filesystem::path& cache_dir,
                                                      const std::string& url,
                                                      const SiteConfig& site) {
    auto fetched = fetch_page_cached(client, cache_dir, url, site);
    // Fetch errors, the verification page included, are passed on untouched; only a successful
    // fetch is checked for parse refusal.
    if (!fetched) return fetched;
    if (auto refusal = html_parse_refusal(fetched->text)) {
        // A refusal becomes a Failed error carrying the refusal text and an empty third field.
        return std::unexpected(PageError{PageError::Kind::Failed, std::move(*refusal), ""});
    }
    return fetched;
}

PageResult load_cosmetics_page(const HttpClient& client, const std::filesystem::path& cache_dir,
                               const Category& category, const SiteConfig& site) {
    std::string url = quote_site_url(site, category.url);
    auto fetched = fetch_parseable(client, cache_dir, url, site);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    QuotePage page;
    // Without a cos_price frame the page is still a success: the title is set and line_count is 0.
    // A frame that is found but fails to fetch fails the whole page.
    if (std::optional<std::string> frame_url = parse_cosmetics_frame(fetched->text, site)) {
        auto framed = fetch_parseable(client, cache_dir, *frame_url, site);
        if (!framed) return std::unexpected(std::move(framed.error()));
        page = parse_cosmetics_page(framed->text, site);
    } else {
        page = parse_cosmetics_page(std::nullopt, site);
    }
    // The outer page's URL is recorded, never the frame's.
    page.url = std::move(url);
    page.kind = CategoryKind::Image;
    page.from_cache = fetched->from_cache;  // the framed page's origin does not count
    return page;
}

}  // namespace

PageResult load_category_page(const HttpClient& client, const std::filesystem::path& cache_dir,
                              const Category& category, const SiteConfig& site) {
    if (category.name.find(kCosmeticsMarker) != std::string::npos) {
        return load_cosmetics_page(client, cache_dir, category, site);
    }
    return load_article_page(client, cache_dir, category, site);
}

PageResult load_article_page(const HttpClient& client, const std::filesystem::path& cache_dir,
                             const Category& category, const SiteConfig& site) {
    std::string url = second_site_url(site, category.url);
    auto fetched = fetch_parseable(client, cache_dir, url, site);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    QuotePage page = parse_article_page(fetched->text, site);
    page.url = std::move(url);
    page.kind = category.kind;
    page.from_cache = fetched->from_cache;
    return page;
}

PageResult load_other_quote_page(const HttpClient& client, const std::filesystem::path& cache_dir,
                                 const Category& category, const SiteConfig& site) {
    // Second-site entries are rewritten as Text articles on the entry path and loaded as articles.
    // Every other entry is read as a forum thread.
    if (is_second_site_entry(site, category)) {
        Category article{category.name, second_site_entry_path(site, category.url),
                         CategoryKind::Text};
        return load_article_page(client, cache_dir, article, site);
    }
    std::string url = forum_thread_url(site, category.url);
    auto fetched = fetch_parseable(client, cache_dir, url, site);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    QuotePage page = parse_forum_thread(fetched->text);
    page.url = std::move(url);
    page.kind = CategoryKind::Text;
    page.from_cache = fetched->from_cache;
    return page;
}

std::vector<Category> load_other_quotes(const HttpClient& client,
                                        const std::filesystem::path& cache_dir,
                                        const SiteConfig& site) {
    auto thread_list =
        fetch_parseable(client, cache_dir, quote_site_url(site, kThreadListPath), site);
    if (!thread_list) return {};
    // At most one thread per keyword comes back, in the keywords' order of appearance.
    std::vector<Category> list = parse_thread_list(thread_list->text, site);

    std::string speech_url = second_site_url(site, kSpeechPath);
    auto speech = fetch_parseable(client, cache_dir, speech_url, site);
    if (!speech) return {};
    // The speech page is always appended last, as a Plimo entry. Its URL is moved in only after
    // the fetch that needed it has finished.
    list.push_back(
        Category{parse_speech_title(speech->text), std::move(speech_url), CategoryKind::Plimo});
    return list;
}

}  // namespace trelvo
