#include "scraper/scrape_jobs.h"

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "common/job_thread.h"
#include "common/text.h"
#include "platform/html.h"
#include "platform/image_codec.h"
#include "scraper/page_cache.h"
#include "scraper/page_parsers.h"

namespace trelvo {
namespace {

constexpr std::string_view kCosmeticsMarker = "化妆品";
constexpr std::string_view kCosmeticsTitle = "化妆品报价";
constexpr std::string_view kThreadListPath =
    "/forum.php?mod=forumdisplay&fid=36&filter=typeid&typeid=19";
constexpr std::string_view kThreadLinkSelector =
    "#threadlisttableid tbody[id^='normalthread_'] a.xst";
// Order matters: a title holding both takes the first.
constexpr std::string_view kThreadKeywords[] = {"机械革命", "华为平板"};
constexpr std::string_view kSpeechPath = "/speech";
constexpr std::string_view kSpeechDefaultTitle = "思必驰办公本报价";

using PageResult = std::expected<QuotePage, std::string>;

bool starts_with_http(std::string_view value) {
    return value.substr(0, 4) == "http";
}

// Cosmetics frames and images: relative sources are glued to the quote site's origin.
std::string on_quote_origin(const SiteConfig& site, std::string_view value) {
    if (starts_with_http(value)) return std::string(value);
    return site.quote_origin + std::string(value);
}

// Forum links: exactly one "/" between the origin and the path.
std::string forum_url(const SiteConfig& site, std::string_view link) {
    if (starts_with_http(link)) return std::string(link);
    while (!link.empty() && link.front() == '/') link.remove_prefix(1);
    return site.quote_origin + "/" + std::string(link);
}

std::vector<HtmlElement> select_all(const HtmlDocument& document, std::string_view selector) {
    auto parsed = HtmlSelector::parse(selector);
    if (!parsed) return {};  // our selectors are constants; this cannot happen
    return document.select(*parsed);
}

const HttpClient& client_of(const std::shared_ptr<const HttpClient>& client) {
    if (!client) throw std::invalid_argument("no HTTP client");
    return *client;
}

const std::filesystem::path& folder_of(const CacheDir& cache_dir) {
    if (!cache_dir) throw std::invalid_argument("no page-cache folder");
    return *cache_dir;
}

PageResult load_cosmetics_page(const HttpClient& client, const std::filesystem::path& folder,
                               const Category& category, const SiteConfig& site) {
    const std::string page_url = on_quote_origin(site, category.url);
    auto page = fetch_page_cached(client, folder, page_url, site);
    if (!page) return std::unexpected(page.error());

    std::optional<std::string> frame_url;
    {
        const HtmlDocument document = HtmlDocument::parse(page->text);
        for (const HtmlElement& frame : select_all(document, "iframe")) {
            const auto src = frame.attribute("src");
            // The last matching frame in the document wins.
            if (src && src->find("cos_price") != std::string_view::npos) {
                frame_url = on_quote_origin(site, *src);
            }
        }
    }

    QuotePage result;
    result.title = kCosmeticsTitle;
    result.url = page_url;
    result.kind = "image";
    result.from_cache = page->from_cache;  // the framed page's origin does not count
    if (frame_url) {
        auto framed = fetch_page_cached(client, folder, *frame_url, site);
        if (!framed) return std::unexpected(framed.error());
        const HtmlDocument document = HtmlDocument::parse(framed->text);
        for (const HtmlElement& image : select_all(document, "img")) {
            // Resolved against the quote site's origin, never against the frame URL.
            if (const auto src = image.attribute("src")) {
                result.images.push_back(on_quote_origin(site, *src));
            }
        }
    }
    result.line_count = result.images.size();
    return result;
}

std::vector<Category> build_other_quotes(const HttpClient& client,
                                         const std::filesystem::path& folder,
                                         const SiteConfig& site) {
    // Any fetch failure, the verification page included, empties the whole list.
    auto thread_list =
        fetch_page_cached(client, folder, site.quote_origin + std::string(kThreadListPath), site);
    if (!thread_list) return {};

    std::vector<Category> list;
    {
        const HtmlDocument document = HtmlDocument::parse(thread_list->text);
        bool used[std::size(kThreadKeywords)] = {};
        size_t used_count = 0;
        for (const HtmlElement& link : select_all(document, kThreadLinkSelector)) {
            const std::string title(trim(link.text()));
            const auto href = link.attribute("href");
            if (title.empty() || !href || href->empty()) continue;
            size_t keyword = 0;
            while (keyword < std::size(kThreadKeywords) &&
                   title.find(kThreadKeywords[keyword]) == std::string::npos) {
                ++keyword;
            }
            // A keyword already taken skips the thread, even if it holds the other one too.
            if (keyword == std::size(kThreadKeywords) || used[keyword]) continue;
            used[keyword] = true;
            list.push_back(Category{title, forum_url(site, *href), "forum"});
            if (++used_count == std::size(kThreadKeywords)) break;
        }
    }

    const std::string speech_url = second_site_url(site, kSpeechPath);
    auto speech = fetch_page_cached(client, folder, speech_url, site);
    if (!speech) return {};
    std::string title(kSpeechDefaultTitle);
    {
        const HtmlDocument document = HtmlDocument::parse(speech->text);
        const auto titles = select_all(document, ".entry-title");
        if (!titles.empty()) {
            const std::string text = titles.front().text();
            if (const std::string_view trimmed = trim(text); !trimmed.empty()) title = trimmed;
        }
    }
    list.push_back(Category{std::move(title), speech_url, "plimo"});
    return list;
}

std::expected<DecodedImage, std::string> download_image(const HttpClient& client,
                                                        const std::string& url) {
    // The body read gets the whole time limit again once the headers are in.
    auto response = client.get(
        HttpRequest{.url = url, .body_limit_restarts = true, .max_body_bytes = kImageBodyLimit});
    if (!response) return std::unexpected(response.error().text);
    if (!response->ok()) return std::unexpected(http_status_error(response->status));
    const std::string& body = response->body;
    // A picture wider or taller than the renderer can upload is refused by the decoder.
    return decode_image(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

}  // namespace

void category_page_job(Sender<WorkerMsg> sender, Category category,
                       std::shared_ptr<const HttpClient> client, CacheDir cache_dir,
                       SiteConfig site) {
    run_job(
        sender,
        [&] {
            const bool cosmetics = category.name.find(kCosmeticsMarker) != std::string::npos;
            PageResult result =
                cosmetics
                    ? load_cosmetics_page(client_of(client), folder_of(cache_dir), category, site)
                    : load_article_page(client_of(client), folder_of(cache_dir), category, site);
            return WorkerMsg{WorkerMsg::Page{std::move(result)}};
        },
        [](std::string error) { return WorkerMsg{WorkerMsg::Page{std::unexpected(error)}}; });
}

void other_quote_page_job(Sender<WorkerMsg> sender, Category category,
                          std::shared_ptr<const HttpClient> client, CacheDir cache_dir,
                          SiteConfig site) {
    run_job(
        sender,
        [&] {
            return WorkerMsg{WorkerMsg::Page{
                load_other_quote_page(client_of(client), folder_of(cache_dir), category, site)}};
        },
        [](std::string error) { return WorkerMsg{WorkerMsg::Page{std::unexpected(error)}}; });
}

void other_quotes_list_job(Sender<WorkerMsg> sender, std::shared_ptr<const HttpClient> client,
                           CacheDir cache_dir, SiteConfig site) {
    run_job(
        sender,
        [&] {
            return WorkerMsg{WorkerMsg::OtherQuotes{
                build_other_quotes(client_of(client), folder_of(cache_dir), site)}};
        },
        // No error text travels with this list: a failure is an empty list.
        [](const std::string&) { return WorkerMsg{WorkerMsg::OtherQuotes{}}; });
}

void image_download_job(Sender<WorkerMsg> sender, std::string url,
                        std::shared_ptr<const HttpClient> client) {
    run_job(
        sender,
        [&] {
            return WorkerMsg{WorkerMsg::Image{url, download_image(client_of(client), url)}};
        },
        [&](std::string error) {
            return WorkerMsg{WorkerMsg::Image{url, std::unexpected(std::move(error))}};
        });
}

}  // namespace trelvo
