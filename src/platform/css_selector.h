#pragma once
// The CSS selector forms the program uses, as a small syntax tree: type and universal
// selectors, #id, .class, [attr], [attr='v'], [attr^='v'], compound selectors, the
// descendant combinator and comma lists. Matching lives with the document (html.cpp).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo::css {

struct AttributeTest {
    enum class Op { Exists, Equals, Prefix };
    Op op = Op::Exists;
    std::string name;   // ASCII lower case
    std::string value;  // compared case-sensitively
};

struct Compound {
    std::string type;  // ASCII lower case; empty for '*' or when no type is given
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<AttributeTest> attributes;
};

// Compounds from left to right, each an ancestor of the next (descendant combinator).
struct Complex {
    std::vector<Compound> compounds;  // never empty
};

struct SelectorList {
    std::vector<Complex> selectors;  // never empty
};

// Errors: "invalid selector: ..." naming what was wrong and the byte offset.
std::expected<SelectorList, std::string> parse_selector_list(std::string_view text);

}  // namespace trelvo::css
