// A page as the loaders read it, and a selector of any form: the first line of the input,
// when there is one, is also parsed as a selector list and run over the page. Pages the
// loaders refuse as too costly to parse are not parsed here either.
#include <cstdint>
#include <string_view>

#include "common/site_config.h"
#include "platform/html.h"
#include "scraper/page_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const trelvo::SiteConfig site{"https://q.example", "q.example", "https://www.p.example",
                                  "p.example", ""};
    if (trelvo::html_parse_refusal(input)) return 0;
    trelvo::parse_article_page(input, site);
    trelvo::parse_forum_thread(input);

    const size_t end = input.find('\n');
    if (end == std::string_view::npos || end > 256) return 0;
    const std::string_view selector_text = input.substr(0, end);
    auto selector = trelvo::HtmlSelector::parse(selector_text);
    if (!selector) return 0;
    if (trelvo::html_parse_refusal(input.substr(end + 1))) return 0;
    const auto document = trelvo::HtmlDocument::parse(input.substr(end + 1));
    const auto found = document.select(*selector);
    // Scoped selection from a few matches; all of them could make this quadratic.
    for (size_t i = 0; i < found.size() && i < 8; ++i) {
        for (const auto& inner : found[i].select(*selector)) inner.attribute("class");
    }
    trelvo::extract_block_text(document, selector_text);
    return 0;
}
