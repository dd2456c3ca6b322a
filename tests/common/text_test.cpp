/*
 * Pins the text helpers down with table cases: which code points are white space, trimming that
 * cuts only whole white-space characters at either end, strict UTF-8 validation and decoding,
 * in-order filling of "{}" places, and the ASCII test.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace trelvo {
namespace {

TEST(WhiteSpace, ExactlyTheUnicodeList) {
    const char32_t yes[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                            0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // Neighbours of the listed values that must be rejected.
    const char32_t no[] = {0x08, 0x0E, 0x1F, 0x21, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x3001, 0x1C};
    for (char32_t c : yes) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<int>(c);
    for (char32_t c : no) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<int>(c);
}

TEST(Trim, BothEndsOnCharacterBoundaries) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"\u3000报价\u00A0", "报价"},
        {"\u2028a b\u205F", "a b"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not white space
        {"价\u3000格", "价\u3000格"},
        {"\xE3\x80", "\xE3\x80"},  // broken tail stays
    };
    // A truncated sequence at an end is left as it is, never cut part way.
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Utf8, StrictValidation) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"ascii", true},
        {"报价 📱", true},
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE6\x8A", false},          // cut short
        {"\x80", false},              // lone continuation
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    size_t len = 0;
    // An overlong sequence decodes to U+FFFD with a length of 1, so a caller stepping by len picks
    // up again at the next byte.
    EXPECT_EQ(decode_utf8_at("\xE0\x80\xAF", 0, &len), U'\uFFFD');
    EXPECT_EQ(len, 1u);
    // A valid three-byte character reports len 3.
    EXPECT_EQ(decode_utf8_at("报", 0, &len), U'报');
    EXPECT_EQ(len, 3u);
}

TEST(FillText, EachPlaceTakesTheNextValue) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {fill_text("下载大小不符：{} != {}", {"5", "4"}), "下载大小不符：5 != 4"},
        {fill_text("manifest 无 {} 平台", {"linux"}), "manifest 无 linux 平台"},
        {fill_text("sha256 校验失败", {}), "sha256 校验失败"},
        {fill_text("sha256 校验失败", {"unused"}), "sha256 校验失败"},
        {fill_text("{}{}", {"{}", "x"}), "{}x"},  // a value's braces are not places
        {fill_text("a {} b {}", {"1"}), "a 1 b {}"},
        {fill_text("{}", {""}), ""},
        {fill_text("{ }", {"x"}), "{ }"},
    };
    // fill_text scans only the template. Surplus values are ignored, and a missing value leaves
    // its "{}" in place. Inserted text is never rescanned, and "{ }" is not a place.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Ascii, OnlyBytesBelow0x80) {
    EXPECT_TRUE(is_ascii(""));
    EXPECT_TRUE(is_ascii("Abc \x7F"));
    EXPECT_FALSE(is_ascii("报价"));
    EXPECT_FALSE(is_ascii("a\x80"));
}

}  // namespace
}  // namespace trelvo
