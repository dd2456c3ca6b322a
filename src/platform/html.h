#pragma once
// HTML5 documents and CSS selector queries. The tree comes from gumbo; selectors are our
// own (css_selector.h). No gumbo type leaves this adapter.
//
// A document is read-only after parsing and a selector is immutable: both may be read
// from several threads at once.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelvo {

namespace css {
struct SelectorList;
}
struct HtmlTree;

// A parsed selector list.
class HtmlSelector {
  public:
    // Errors: "invalid selector: ..."; never throws.
    static std::expected<HtmlSelector, std::string> parse(std::string_view text);

    const css::SelectorList& list() const { return *list_; }

  private:
    explicit HtmlSelector(std::shared_ptr<const css::SelectorList> list) : list_(std::move(list)) {}
    std::shared_ptr<const css::SelectorList> list_;
};

// Handle on one element; valid while its document lives.
class HtmlElement {
  public:
    // Lower-case for HTML elements ("div", "img").
    std::string_view local_name() const;
    // Nothing when absent; an empty value when present without one.
    std::optional<std::string_view> attribute(std::string_view name) const;
    // Descendant text nodes in tree order, joined, character references decoded; script
    // and style text counts, comments do not. The view lives as long as the document:
    // every element's text is one range of the document's text in tree order.
    std::string_view text_view() const;
    std::string text() const;
    void append_text(std::string& out) const;
    // Whether text() contains `needle`, without building the text.
    bool text_contains(std::string_view needle) const;
    // Whether `other` is a descendant of this element (not the element itself).
    bool contains(const HtmlElement& other) const;
    // Descendants that match, each once, in tree order; the element itself is excluded.
    std::vector<HtmlElement> select(const HtmlSelector& selector) const;

    bool operator==(const HtmlElement& other) const = default;

  private:
    friend class HtmlDocument;
    friend class HtmlElementSet;
    friend struct HtmlTree;
    HtmlElement(const HtmlTree* tree, uint32_t index) : tree_(tree), index_(index) {}
    const HtmlTree* tree_;
    uint32_t index_;  // position in tree order
};

// The elements a selector matches in a whole document, kept in tree order, so the matches
// inside one element are found without matching again.
class HtmlElementSet {
  public:
    // Members that are descendants of `scope`, in tree order.
    std::span<const HtmlElement> within(const HtmlElement& scope) const;
    // The same as positions [first, last) among the members.
    std::pair<size_t, size_t> positions_within(const HtmlElement& scope) const;
    // The members for which `keep` holds.
    template <typename Keep>
    HtmlElementSet filter(Keep&& keep) const {
        HtmlElementSet out;
        for (const HtmlElement& e : members_) {
            if (keep(e)) out.members_.push_back(e);
        }
        return out;
    }

  private:
    friend class HtmlDocument;
    std::vector<HtmlElement> members_;  // tree order
};

class HtmlDocument {
  public:
    // Never fails: malformed markup is repaired by the HTML5 rules.
    static HtmlDocument parse(std::string_view html);

    HtmlDocument(HtmlDocument&&) noexcept;
    HtmlDocument& operator=(HtmlDocument&&) noexcept;
    ~HtmlDocument();

    // Every matching element once, in document order: the order of the start tags in the
    // source. Elements the parser made up (implied tbody, re-opened formatting elements)
    // keep their tree position; ties go in tree order.
    std::vector<HtmlElement> select(const HtmlSelector& selector) const;
    // The same matches in tree order.
    HtmlElementSet match_all(const HtmlSelector& selector) const;

  private:
    explicit HtmlDocument(std::unique_ptr<HtmlTree> tree);
    std::unique_ptr<HtmlTree> tree_;
};

// The HTML5 tree builder is quadratic on deeply nested or misnested markup (every tag may
// look down the whole stack of open elements). A linear pre-pass estimates its work, in
// steps of one stack entry looked at; a page past the budget is refused before it is
// parsed. The budget is about a second of parsing (a megabyte of dense markup, or eight of
// text); the quote pages stay far below it.
inline constexpr uint64_t kHtmlParseBudget = 300'000'000;
inline constexpr std::string_view kHtmlTooNestedError =
    "error parsing page: too large or nested too deeply to parse in time";

// The estimate, counted until it passes `budget` (the pre-pass stops there).
uint64_t html_parse_work(std::string_view html, uint64_t budget);
// kHtmlTooNestedError when the page is past the budget, else nothing.
std::optional<std::string> html_parse_refusal(std::string_view html);

}  // namespace trelvo
