// A selector list as the parser reads it; a parsed one is also run over a small fixed page,
// so matching meets every form the parser accepts.
#include <cstdint>
#include <string_view>

#include "platform/css_selector.h"
#include "platform/html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto list = trelvo::css::parse_selector_list(input);
    if (!list) return 0;
    auto selector = trelvo::HtmlSelector::parse(input);
    if (!selector) return 0;
    static const auto document = trelvo::HtmlDocument::parse(
        "<div id=a class='x y'><p lang=zh-CN>one<span data-k=v>two</span></p>"
        "<img src=/i.png alt=''><ul><li class=x>three</li></ul></div>");
    for (const auto& found : document.select(*selector)) {
        for (const auto& inner : found.select(*selector)) inner.attribute("class");
    }
    return 0;
}
