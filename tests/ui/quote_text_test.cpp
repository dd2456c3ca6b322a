// Price texts and the case-insensitive matches of the search.
#include "ui/quote_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode.h"

namespace trelvo {
namespace {

QuoteLine line(std::string name, std::string spec, std::vector<int64_t> prices,
               std::string note = "") {
    return QuoteLine{std::move(name), std::move(spec), std::move(prices), std::move(note)};
}

TEST(PriceText, OneLinePerPriceWithTheTrimmedNoteAfterTheLast) {
    struct Case {
        QuoteLine line;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {line("a", "b", {3999, 4299}, "现货"), "¥3999\n¥4299 现货"},
        {line("a", "b", {5000}, " \t\u3000"), "¥5000"},
        {line("a", "b", {5000}, "\u3000 现货 \n"), "¥5000 现货"},
        {line("a", "b", {-12, 0}), "¥-12\n¥0"},
        {line("a", "b", {}, "现货"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(price_text(c.line), c.expected) << c.expected;
}

TEST(ContainsIgnoreCase, UsesTheFullUnicodeLowerCaseMapping) {
    struct Case {
        const char* haystack;
        const char* needle;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"ThinkPad X1 Carbon", "x1 CARBON", true},
        {"thinkpad", "THINKPAD", true},
        {"abc", "abd", false},
        {"hello", " \t ell\u3000", true},  // the needle is trimmed
        {"hello", "", true},
        {"hello", " \u3000\u00A0", true},  // white space only
        // U+0130 lower-cases to "i" and U+0307, in every locale's root mapping.
        {"\u0130stanbul", "i\u0307stanbul", true},
        {"\u0130STANBUL", "\u0130stanbul", true},
        {"istanbul", "\u0130stanbul", false},
        // Capital A with diaeresis finds the small one and back.
        {"märz", "MÄRZ", true},
        {"MÄRZ", "ä", true},
        // Greek capitals: the sigma at the word end becomes a final sigma.
        {"οδυσσευς", "ΟΔΥΣΣΕΥΣ", true},
        {"ΟΔΥΣΣΕΥΣ ΚΑΙ", "οδυσσευς και", true},
        {"οδυσσευσ", "ΟΔΥΣΣΕΥΣ", false},
        // Two yen signs are different characters.
        {"¥5000", "¥5000", true},
        {"¥5000", "￥5000", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contains_ignore_case(c.haystack, c.needle), c.expected)
            << c.haystack << " / " << c.needle;
    }
}

TEST(ToLowerFull, AsciiShortcutAgreesWithTheFullMapping) {
    EXPECT_EQ(to_lower_full("ABC xyz 09"), "abc xyz 09");
    EXPECT_EQ(to_lower_full("ABC\u00C4"), "abc\u00E4");
    EXPECT_EQ(to_lower_full("\u0130"), "i\u0307");
    EXPECT_EQ(to_lower_full("\xFF"), "\uFFFD");
    EXPECT_EQ(to_lower_full(""), "");
}

TEST(LineMatchesQuery, MatchesNameSpecPricesAndNoteAsOneText) {
    struct Case {
        QuoteLine line;
        const char* query;
        bool expected;
    };
    const std::vector<Case> cases = {
        {line("ThinkPad X1", "i7 16G", {9999}), "x1 i7", true},    // across name and spec
        {line("ThinkPad X1 ", "i7 16G", {9999}), "X1 i7", false},  // the name's own space
        {line("a", "b", {5000}), "¥5000", true},
        {line("a", "b", {5000}), "￥5000", false},
        {line("a", "b", {3999, 4299}, "现货"), "现货", true},  // only in the note
        {line("a", "b", {3999, 4299}, "现货"), "¥4299 现货", true},
        {line("a", "b", {1}), " \u3000 ", true},
        {line("a", "b", {1}), "zz", false},
        {line("ΟΔΥΣΣΕΥΣ", "", {1}), "οδυσσευς", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line_matches_query(c.line, c.query), c.expected) << c.query;
    }
}

}  // namespace
}  // namespace trelvo
