#include "scraper/quote_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvo {
namespace {

struct LineCase {
    std::string in;
    bool parsed;
    std::string name, spec;
    std::vector<int64_t> prices;
    std::string note;
};

void check(const std::vector<LineCase>& cases) {
    for (const auto& c : cases) {
        auto got = parse_quote_line(c.in);
        ASSERT_EQ(got.has_value(), c.parsed) << c.in;
        if (!got) continue;
        EXPECT_EQ(got->name, c.name) << c.in;
        EXPECT_EQ(got->spec, c.spec) << c.in;
        EXPECT_EQ(got->prices, c.prices) << c.in;
        EXPECT_EQ(got->note, c.note) << c.in;
    }
}

TEST(QuoteLine, WorkedExamples) {
    check({
        {"ThinkPad X1 丨 i7/16G/1T ￥9,999 现货", true, "ThinkPad X1", "i7/16G/1T", {9999}, "现货"},
        {"型号：X13 | 16G ￥6500/￥6300 低价：含票", true, "X13", "16G", {6500, 6300}, "含票"},
        {"A ￥100 新到 未税 note", true, "A", "", {100}, "未税 note"},
        {"★X1★ ￥100 代理代理 x", true, "X1", "", {100}, "代理 x"},
        {"* X1 ￥100", true, " X1", "", {100}, ""},
        {"X1 | a | b ￥1 | / 备注", true, "X1", "a | b", {1}, "备注"},
        {"联想：小新：Pro ￥5000", true, "小新:Pro", "", {5000}, ""},
        {"A ￥100 ￥ B ￥200 C", true, "A", "", {100, 200}, "C"},
        {"X1 ￥, ￥200", true, "X1", "", {200}, ""},
        {"A ￥12,34,5 B", true, "A", "", {12345}, "B"},
        {"  ￥100", true, "", "", {100}, ""},
        {"A ￥ 100", false, "", "", {}, ""},
        {"A \u00A5100", false, "", "", {}, ""},
        {"A ￥99999999999999999999", false, "", "", {}, ""},
    });
}

TEST(QuoteLine, PriceRuns) {
    check({
        {"A ￥,100", true, "A", "", {100}, ""},
        {"A ￥1,0,0", true, "A", "", {100}, ""},
        {"A ￥,,, x", false, "", "", {}, ""},
        {"A ￥007", true, "A", "", {7}, ""},
        {"A ￥0", true, "A", "", {0}, ""},
        {"A ￥9223372036854775807", true, "A", "", {9223372036854775807}, ""},
        {"A ￥9223372036854775808", false, "", "", {}, ""},
        {"A ￥00000000000000000000012", true, "A", "", {12}, ""},
        // The too-large run is skipped as a whole; the scan goes on after it.
        {"A ￥99999999999999999999 ￥5 z", true, "A", "", {5}, "z"},
        // Fullwidth digits and the fullwidth comma are no run characters.
        {"A ￥１２", false, "", "", {}, ""},
        {"A ￥1，000", true, "A", "", {1}, "，000"},
        {"A ￥12abc", true, "A", "", {12}, "abc"},
    });
}

TEST(QuoteLine, HeadTailAndNote) {
    check({
        // A marker after the last price without digits stays in the note.
        {"A ￥100 ￥x", true, "A", "", {100}, "￥x"},
        // Tag words only in table order, only at the start.
        {"A ￥1 低价 未税 x", true, "A", "", {1}, "x"},
        {"A ￥1 未税 低价 x", true, "A", "", {1}, "低价 x"},
        {"A ￥1 x 低价", true, "A", "", {1}, "x 低价"},
        {"A ￥1 低价::\u3000未税:订货 代理", true, "A", "", {1}, ""},
        // The note keeps trailing white space and turns fullwidth colons into ':'.
        {"A ￥1 含票：是 \t", true, "A", "", {1}, "含票:是 \t"},
        // A ':' after the first bar does not touch the name.
        {"X1 | a:b ￥1", true, "X1", "a:b", {1}, ""},
        {"型号:X1丨a ￥1", true, "X1", "a", {1}, ""},
        {"*** ￥5", true, "", "", {5}, ""},
        {"-★ X1 -| 16G ￥5", true, " X1 ", "16G", {5}, ""},
        {"\u3000报价\u3000\u00A5 ￥5", true, "报价\u3000\u00A5", "", {5}, ""},
    });
}

}  // namespace
}  // namespace trelvo
