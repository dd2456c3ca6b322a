// Turns fetched pages into quote pages and lists. Pure: the loaders fetch, these read.
// [SECTION] Selectors and titles
// [SECTION] Candidate lines: each block's text with white space made spaces, read as a line
// [SECTION] Images after the section marker
// [SECTION] Article and forum pages from a parsed document
// [SECTION] Block text and the public operations
// [SECTION] Cosmetics pages and the other-quotes list
#include "scraper/page_parsers.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "common/text.h"
#include "platform/html.h"
#include "scraper/quote_line.h"
#include "scraper/site_urls.h"

namespace trelvo {
namespace {

// [SECTION] Selectors and titles

constexpr std::string_view kDefaultTitle = "报价";
constexpr std::string_view kCosmeticsTitle = "化妆品报价";
constexpr std::string_view kSpeechDefaultTitle = "思必驰办公本报价";
constexpr std::string_view kThreadLinkSelector =
    "#threadlisttableid tbody[id^='normalthread_'] a.xst";
// Order matters: a title holding both takes the first.
constexpr std::string_view kThreadKeywords[] = {"机械革命", "华为平板"};

// Every enclosing block repeats the text of the blocks inside it, so nesting multiplies a
// page's text: a 60 KB page of nested divs would make hundreds of megabytes. The candidate
// lines and the block text of one page each stop at the block that would take them past
// this many bytes; what came before is kept.
constexpr size_t kPageTextBound = 16u << 20;

// The program's selectors are valid constants, parsed once.
HtmlSelector constant_selector(std::string_view text) {
    return *HtmlSelector::parse(text);
}

struct Selectors {
    HtmlSelector article_title = constant_selector(".entry-title");
    HtmlSelector article_elements = constant_selector(".entry-content *");
    HtmlSelector article_blocks =
        constant_selector(".entry-content div, .entry-content p, .entry-content li");
    HtmlSelector forum_title = constant_selector("#thread_subject");
    HtmlSelector forum_blocks = constant_selector(".t_f div, .t_f p, .t_f li");
    HtmlSelector block_elements = constant_selector("div, p, li, br, tr, td, h1, h2, h3, h4");
    HtmlSelector frames = constant_selector("iframe");
    HtmlSelector images = constant_selector("img");
    HtmlSelector thread_links = constant_selector(kThreadLinkSelector);
};

const Selectors& selectors() {
    static const Selectors constants;
    return constants;
}

// The first match's trimmed text, or `fallback` when there is none or it is blank.
std::string title_of(const HtmlDocument& document, const HtmlSelector& selector,
                     std::string_view fallback = kDefaultTitle) {
    auto found = document.select(selector);
    if (!found.empty()) {
        std::string_view trimmed = trim(found.front().text_view());
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string(fallback);
}

// [SECTION] Candidate lines

// Byte length of the white space character at `p`, or 0. Beyond ASCII the white space
// characters are U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000.
size_t white_space_length(const unsigned char* p, const unsigned char* end) {
    const size_t left = static_cast<size_t>(end - p);
    switch (p[0]) {
        case 0xC2:
            return left >= 2 && (p[1] == 0x85 || p[1] == 0xA0) ? 2 : 0;
        case 0xE1:
            return left >= 3 && p[1] == 0x9A && p[2] == 0x80 ? 3 : 0;
        case 0xE2:
            if (left < 3) return 0;
            if (p[1] == 0x80) {
                const unsigned char c = p[2];
                return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
            }
            return p[1] == 0x81 && p[2] == 0x9F ? 3 : 0;
        case 0xE3:
            return left >= 3 && p[1] == 0x80 && p[2] == 0x80 ? 3 : 0;
        default:
            return 0;
    }
}

// Every white space character becomes one space, then the ends are trimmed. Runs once
// over every candidate's text, up to 16 MiB a page, so it works on raw bytes.
std::string_view candidate_text(std::string_view text, std::string& buffer) {
    buffer.resize(text.size());
    char* out = buffer.data();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char byte = *p;
        if (byte < 0x80) {  // ASCII: only tab to carriage return and space are white space
            *out++ = (byte >= 0x09 && byte <= 0x0D) ? ' ' : static_cast<char>(byte);
            ++p;
        } else if (size_t len = white_space_length(p, end)) {
            *out++ = ' ';
            p += len;
        } else {
            *out++ = static_cast<char>(byte);
            ++p;
        }
    }
    buffer.resize(static_cast<size_t>(out - buffer.data()));
    return trim(buffer);
}

void collect_candidate_lines(const HtmlDocument& document, const HtmlSelector& blocks,
                             QuotePage& page) {
    std::string buffer;
    size_t total = 0;
    // A block that only wraps another has the same text; its line is read once. Nested
    // wrappers are how a small page repeats megabytes of text.
    std::optional<std::string_view> previous_text;
    size_t line_size = 0;
    std::optional<QuoteLine> parsed;
    for (const auto& element : document.select(blocks)) {
        const std::string_view text = element.text_view();
        if (text != previous_text) {
            std::string_view line = candidate_text(text, buffer);
            line_size = line.size();
            parsed = line.empty() ? std::nullopt : parse_quote_line(line);
            previous_text = text;
        }
        if (line_size == 0) continue;
        total += line_size;
        if (total > kPageTextBound) break;
        ++page.line_count;
        if (parsed) page.lines.push_back(*parsed);
    }
}

// Keeps the first line of each (name, spec). A name never holds '|', so the joined key is
// unambiguous.
void drop_duplicate_lines(std::vector<QuoteLine>& lines) {
    std::unordered_set<std::string> seen;
    seen.reserve(lines.size());
    size_t kept = 0;
    for (auto& line : lines) {
        if (!seen.insert(line.name + "|" + line.spec).second) continue;
        if (&lines[kept] != &line) lines[kept] = std::move(line);
        ++kept;
    }
    lines.resize(kept);
}

// [SECTION] Images after the section marker

// Images after the section marker. The flag is tested on each non-img element's whole
// text in document order, so a wrapping element that contains the marker turns it on
// before any of its children is visited.
std::vector<std::string> section_images(const HtmlDocument& document, const SiteConfig& site) {
    std::vector<std::string> images;
    bool on = false;
    // A descendant's text is part of its ancestor's, so nothing inside an element whose
    // text lacks the marker can have it: skipping those keeps the walk linear.
    std::optional<HtmlElement> without_marker;
    for (const auto& element : document.select(selectors().article_elements)) {
        if (element.local_name() != "img") {
            if (!on && !(without_marker && without_marker->contains(element))) {
                std::string_view text = element.text_view();
                on = text.find("===") != std::string::npos || text.find("=>>") != std::string::npos;
                if (!on) without_marker = element;
            }
            continue;
        }
        auto src = element.attribute("src");
        if (!src || !on) continue;
        images.push_back(second_site_url(site, *src));
    }
    return images;
}

// [SECTION] Article and forum pages from a parsed document

QuotePage article_from_document(const HtmlDocument& document, const SiteConfig& site) {
    QuotePage page;
    page.title = title_of(document, selectors().article_title);
    page.images = section_images(document, site);
    collect_candidate_lines(document, selectors().article_blocks, page);
    drop_duplicate_lines(page.lines);
    page.text = extract_block_text(document, ".entry-content");
    return page;
}

QuotePage forum_from_document(const HtmlDocument& document) {
    QuotePage page;
    page.title = title_of(document, selectors().forum_title);
    collect_candidate_lines(document, selectors().forum_blocks, page);
    page.text = extract_block_text(document, ".t_f");
    if (page.lines.empty()) {
        // No block held a price: read the block text line by line instead. line_count
        // keeps what the block pass counted.
        for (std::string_view piece : split_lines(page.text)) {
            std::string_view line = trim(piece);
            if (line.empty()) continue;
            ++page.line_count;
            if (auto parsed = parse_quote_line(line)) page.lines.push_back(std::move(*parsed));
        }
    }
    drop_duplicate_lines(page.lines);
    return page;
}

}  // namespace

// [SECTION] Block text and the public operations

std::string extract_block_text(const HtmlDocument& document, std::string_view scope_selector) {
    auto scope = HtmlSelector::parse(scope_selector);
    if (!scope) return {};
    // Blocks are matched once for the whole document, trimmed once, and those without text
    // dropped; each scope takes the ones inside it. Nested scopes visit a block once per
    // scope, so only blocks that emit are worth visiting.
    std::vector<std::string_view> texts;  // of the kept blocks, in their order
    HtmlElementSet blocks =
        document.match_all(selectors().block_elements).filter([&](const HtmlElement& e) {
            std::string_view trimmed = trim(e.text_view());
            if (trimmed.empty()) return false;
            texts.push_back(trimmed);
            return true;
        });
    std::string out;
    for (const auto& element : document.select(*scope)) {
        auto [from, to] = blocks.positions_within(element);
        for (size_t i = from; i < to; ++i) {
            if (out.size() + texts[i].size() + 1 > kPageTextBound) return out;
            out.append(texts[i]);
            out.push_back('\n');
        }
    }
    return out;
}

QuotePage parse_article_page(std::string_view html, const SiteConfig& site) {
    return article_from_document(HtmlDocument::parse(html), site);
}

QuotePage parse_forum_thread(std::string_view html) {
    return forum_from_document(HtmlDocument::parse(html));
}

// [SECTION] Cosmetics pages and the other-quotes list

std::optional<std::string> parse_cosmetics_frame(std::string_view html, const SiteConfig& site) {
    std::optional<std::string> frame_url;
    const HtmlDocument document = HtmlDocument::parse(html);
    for (const HtmlElement& frame : document.select(selectors().frames)) {
        const auto src = frame.attribute("src");
        // The last matching frame in the document wins.
        if (src && src->find("cos_price") != std::string_view::npos) {
            frame_url = quote_site_url(site, *src);
        }
    }
    return frame_url;
}

QuotePage parse_cosmetics_page(std::optional<std::string_view> frame_html, const SiteConfig& site) {
    QuotePage page;
    page.title = kCosmeticsTitle;
    if (frame_html) {
        const HtmlDocument document = HtmlDocument::parse(*frame_html);
        for (const HtmlElement& image : document.select(selectors().images)) {
            // Resolved against the quote site's origin, never against the frame URL.
            if (const auto src = image.attribute("src")) {
                page.images.push_back(quote_site_url(site, *src));
            }
        }
    }
    page.line_count = page.images.size();
    return page;
}

std::vector<Category> parse_thread_list(std::string_view html, const SiteConfig& site) {
    std::vector<Category> list;
    const HtmlDocument document = HtmlDocument::parse(html);
    bool used[std::size(kThreadKeywords)] = {};
    size_t used_count = 0;
    for (const HtmlElement& link : document.select(selectors().thread_links)) {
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
        list.push_back(Category{title, forum_thread_url(site, *href), CategoryKind::Forum});
        if (++used_count == std::size(kThreadKeywords)) break;
    }
    return list;
}

std::string parse_speech_title(std::string_view html) {
    return title_of(HtmlDocument::parse(html), selectors().article_title, kSpeechDefaultTitle);
}

}  // namespace trelvo
