// Legacy charsets through the system's code pages, lower-casing, and text and images on the
// system clipboard.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "platform/charset.h"
#include "platform/clipboard.h"
#include "platform/unicode.h"
#include "platform/win_text.h"
#include "support/error_of.h"

namespace trelvo {
namespace {

TEST(WinCharset, LegacyEncodingsDecodeThroughTheLabelTable) {
    struct Case {
        const char* content_type;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"text/html; charset=gb2312", "\xC4\xE3\xBA\xC3 ok", "\xE4\xBD\xA0\xE5\xA5\xBD ok"},
        {"text/html; charset=GBK", "\x80", "\xE2\x82\xAC"},  // gbk's lone 0x80 is the euro sign
        {"text/html; charset=big5", "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"text/html; charset=shift_jis", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"text/html; charset=euc-kr", "\xC7\xD1", "\xED\x95\x9C"},
        {"text/html; charset=latin1", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"text/html; charset=koi8-r", "\xD0\xD2\xC9", "\xD0\xBF\xD1\x80\xD0\xB8"},
        {"text/html; charset=windows-1251", "\xEF\xF0\xE8", "\xD0\xBF\xD1\x80\xD0\xB8"},
        // Malformed or undefined sequences become U+FFFD; an ASCII byte after a lead byte
        // stands for itself.
        {"text/html; charset=gbk",
         "a\xFF"
         "b\xB1 c",
         "a\uFFFD"
         "b\uFFFD c"},
        {"text/html; charset=gb18030", "\xFF\x80", "\uFFFD\u20AC"},
        {"text/html; charset=shift_jis", "\xA0", "\uFFFD"},
        {"text/html; charset=euc-jp", "\xC6\xFC\xA0", "\u65E5\uFFFD"},
        {"text/html; charset=iso-8859-3", "x\xA5", "x\uFFFD"},
        // A byte order mark wins over the label.
        {"text/html; charset=gbk", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_body(c.content_type, c.bytes), c.text) << c.content_type;
    }
}

// The clipboard's CF_DIB copy, read back: header and the bottom row first, BGRA.
std::vector<uint8_t> clipboard_bytes(UINT format) {
    std::vector<uint8_t> bytes;
    if (!OpenClipboard(nullptr)) return bytes;
    if (HANDLE data = GetClipboardData(format)) {
        if (auto* p = static_cast<const uint8_t*>(GlobalLock(data))) {
            bytes.assign(p, p + GlobalSize(data));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return bytes;
}

TEST(WinClipboard, ImageGoesOnAsDibWithItsSizeAndPixels) {
    DecodedImage image{2,
                       2,
                       {255, 0, 0, 255, 0, 255, 0, 128,  // top row: red, half green
                        0, 0, 255, 255, 1, 2, 3, 0}};    // bottom row: blue, clear
    auto error = test::error_of(clipboard::set_image(image));
    ASSERT_FALSE(error) << *error;

    auto v5 = clipboard_bytes(CF_DIBV5);
    ASSERT_GE(v5.size(), sizeof(BITMAPV5HEADER) + 16);
    BITMAPV5HEADER header;
    std::memcpy(&header, v5.data(), sizeof(header));
    EXPECT_EQ(header.bV5Width, 2);
    EXPECT_EQ(header.bV5Height, 2);
    EXPECT_EQ(header.bV5BitCount, 32);
    EXPECT_EQ(header.bV5AlphaMask, 0xff000000u);
    const uint8_t* pixels = v5.data() + header.bV5Size;
    const std::vector<uint8_t> expected{255, 0, 0,   255, 3, 2,   1, 0,  // bottom row first, BGRA
                                        0,   0, 255, 255, 0, 255, 0, 128};
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 16), expected);

    auto dib = clipboard_bytes(CF_DIB);
    ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER) + 16);
    BITMAPINFOHEADER info;
    std::memcpy(&info, dib.data(), sizeof(info));
    EXPECT_EQ(info.biWidth, 2);
    EXPECT_EQ(info.biHeight, 2);
}

TEST(WinClipboard, TextGoesOnAsUnicodeText) {
    const std::string text = "晨光 Pro 14\tR7-8845H/32G/1T\t¥5699 现货";
    auto error = test::error_of(clipboard::set_text(text));
    ASSERT_FALSE(error) << *error;
    const auto bytes = clipboard_bytes(CF_UNICODETEXT);
    ASSERT_GE(bytes.size(), sizeof(wchar_t));
    const std::wstring wide(reinterpret_cast<const wchar_t*>(bytes.data()),
                            bytes.size() / sizeof(wchar_t));
    EXPECT_EQ(std::wstring(wide.c_str()), win::to_wide(text));  // up to the terminating NUL
}

TEST(WinClipboard, ImageThatDoesNotFitItsSizeIsRefused) {
    DecodedImage broken{3, 3, std::vector<uint8_t>(8)};
    auto error = test::error_of(clipboard::set_image(broken));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "the image cannot be converted to a clipboard format");
}

}  // namespace
}  // namespace trelvo

namespace trelvo {
namespace {

TEST(WinLowerCase, FullLowerCasingThroughTheSystem) {
    struct Case {
        const char* text;
        const char* lower;
    };
    const Case cases[] = {
        {"ABC xyz 09", "abc xyz 09"},
        {"\u00C4\u00D6\u00DC", "\u00E4\u00F6\u00FC"},
        {"\u0391\u0392\u0393", "\u03B1\u03B2\u03B3"},
        {"\u041F\u0420\u0418", "\u043F\u0440\u0438"},
        {"\u4E2D\u6587\uFF21\uFF22", "\u4E2D\u6587\uFF41\uFF42"},  // fullwidth letters too
        {"X\xFF", "x\uFFFD"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(to_lower_full(c.text), c.lower) << c.text;
    // icu.dll gives the full mapping (two characters); without it the system maps one to one.
    const std::string dotted = to_lower_full("\u0130");
    EXPECT_TRUE(dotted == "i\u0307" || dotted == "i") << dotted;
}

}  // namespace
}  // namespace trelvo
