/*
 * Tests the charset layer: label lookup against the encoding-labels.json data file, the parser
 * that takes a charset label from a Content-Type value, lossy UTF-8 decoding, byte order mark
 * sniffing, and the UTF-16 and legacy decoders. It also tests decode_body, which chains header
 * parsing, label lookup and decoding. Expected outputs are UTF-8 byte strings, and malformed input
 * must become replacement characters.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace trelvo {
namespace {

TEST(EncodingForLabel, EveryLabelOfTheStandardMapsToItsEncoding) {
    // ASSERT stops the test when the file cannot be opened, instead of letting the loops check
    // nothing.
    std::ifstream in(std::string(TRELVO_TEST_DATA_DIR) + "/encoding-labels.json");
    ASSERT_TRUE(in) << "missing encoding-labels.json";
    nlohmann::json groups = nlohmann::json::parse(in);
    // count must end at 228, so a data file with labels added or dropped fails even when each
    // label maps correctly.
    size_t count = 0;
    for (const auto& group : groups) {
        for (const auto& encoding : group["encodings"]) {
            std::string name = encoding["name"];
            for (const auto& label_json : encoding["labels"]) {
                std::string label = label_json;
                EXPECT_EQ(encoding_for_label(label), name) << label;
                // Surrounding ASCII whitespace and letter case do not matter.
                std::string upper = label;
                for (char& c : upper) c = static_cast<char>(std::toupper(c));
                // A leading space and tab and a trailing CR, LF and form feed are trimmed. A
                // vertical tab is not trimmed, as the unknown-label test shows.
                EXPECT_EQ(encoding_for_label(" \t" + upper + "\r\n\f"), name) << upper;
                ++count;
            }
        }
    }
    EXPECT_EQ(count, 228u);
}

TEST(EncodingForLabel, UnknownLabelsGiveNothing) {
    // Inner spaces, near spellings and a leading vertical tab all give the empty string, the
    // not-found result.
    for (const char* label : {"", "no-such-label", "utf 8", "gb-2312", "utf-8x", "\v utf-8"}) {
        EXPECT_EQ(encoding_for_label(label), "") << label;
    }
}

TEST(CharsetLabel, MediaTypeParsing) {
    struct Case {
        std::optional<std::string> header;
        std::string label;
    };
    // An absent header, one without a charset parameter, or one the parser rejects falls back to
    // "utf-8". Otherwise the label comes back as written, letter case kept, with quotes and
    // backslash escapes removed. The first charset parameter wins.
    const std::vector<Case> cases = {
        {std::nullopt, "utf-8"},
        {"text/html", "utf-8"},
        {"text/html; charset=gb2312", "gb2312"},
        {"text/html;charset=GBK", "GBK"},
        {"TEXT/HTML; CHARSET=Big5", "Big5"},
        {"text/html; charset=\"x-gbk\"", "x-gbk"},
        {"text/html; charset=\"a\\\"b\"", "a\"b"},
        {"text/html; foo=bar; charset=gbk", "gbk"},
        {"text/html;; charset=gbk;", "gbk"},
        {"  text/html ;\tcharset=gbk  ", "gbk"},
        {"text/html; charset=gbk; charset=big5", "gbk"},
        // Control bytes (tab excepted) and bytes from 0x7F up void the whole header.
        {"text/html;\tcharset=gbk", "gbk"},
        {"text/html; charset=gbk\x01", "utf-8"},
        {"text/html; charset=gbk; x=\x7F", "utf-8"},
        {"text/html; charset=gbk; x=\xC3\xA9", "utf-8"},
        // Not a media type.
        {"texthtml; charset=gbk", "utf-8"},
        {"text/; charset=gbk", "utf-8"},
        {"/html; charset=gbk", "utf-8"},
        {"text/html; charset = gbk", "utf-8"},
        {"text/html; charset=", "utf-8"},
        {"text/html; charset=\"gbk", "utf-8"},
        {"text/html charset=gbk", "utf-8"},
        {"", "utf-8"},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> header;
        if (c.header) header = *c.header;
        EXPECT_EQ(charset_label(header), c.label) << (c.header ? *c.header : "<absent>");
    }
}

TEST(DecodeUtf8, MalformedSequencesBecomeOneReplacementPerMaximalSubpart) {
    // r holds the replacement character's UTF-8 bytes.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    // A truncated prefix that is valid so far is one maximal subpart and gives one r. A byte that
    // can neither start nor continue a valid sequence gives its own r. Valid input passes
    // unchanged.
    const std::vector<Case> cases = {
        {"plain ascii", "plain ascii"},
        {"\xE6\x8A\xA5\xE4\xBB\xB7 \xF0\x9F\x98\x80", "\xE6\x8A\xA5\xE4\xBB\xB7 \xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98"
         "A",
         r + "A"},
        {"\xE6\x8A", r},
        {"\xE0\x80", r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xC0\xAF", r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xF5", r},
        {"\x80\xBF", r + r},
        {"a\xC3", "a" + r},
        {"\xE6\x8A\xE6\x8A\xA5", r + "\xE6\x8A\xA5"},
        // No byte order mark handling at this level.
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
}

TEST(DecodeBytes, ByteOrderMarkWinsOverTheEncodingAndIsDropped) {
    // A byte order mark overrides the given encoding and is removed, so a mark alone decodes to
    // the empty string.
    EXPECT_EQ(decode_bytes("gbk", "\xEF\xBB\xBF\xE6\x8A\xA5"), "\xE6\x8A\xA5");
    EXPECT_EQ(decode_bytes("windows-1252", std::string("\xFF\xFE\x25\x00\xA5\x62", 6)),
              "%\xE6\x8A\xA5");
    EXPECT_EQ(decode_bytes("utf-8", std::string("\xFE\xFF\x00\x25\x62\xA5", 6)), "%\xE6\x8A\xA5");
    EXPECT_EQ(decode_bytes("utf-8", "\xEF\xBB\xBF"), "");
}

TEST(DecodeBytes, Utf16EdgeCases) {
    const std::string r = "\xEF\xBF\xBD";
    // Surrogate pair, lone trail, lone lead followed by a unit, odd final byte.
    EXPECT_EQ(decode_bytes("utf-16le", std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80");
    // A lone trail or lone lead gives one replacement, and the next unit still decodes. A final
    // odd byte or a lead at the very end also gives one.
    EXPECT_EQ(decode_bytes("utf-16le", std::string("\x00\xDE\x41\x00", 4)), r + "A");
    EXPECT_EQ(decode_bytes("utf-16be", std::string("\xD8\x3D\x00\x41", 4)), r + "A");
    EXPECT_EQ(decode_bytes("utf-16be", std::string("\x00\x41\x00", 3)), "A" + r);
    EXPECT_EQ(decode_bytes("utf-16le", std::string("\x3D\xD8", 2)), r);
}

TEST(DecodeBytes, LegacyEncodings) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string encoding, in, out;
    };
    // Each legacy decoder gets a short sample and its expected UTF-8. The last group feeds invalid
    // bytes and expects r in their place.
    const std::vector<Case> cases = {
        {"gbk", "\xB1\xA8\xBC\xDB ThinkPad", "\xE6\x8A\xA5\xE4\xBB\xB7 ThinkPad"},
        {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},
        // A lone 0x80 is the euro sign in gbk, U+0080 in shift_jis; as a trail byte it is data.
        {"gbk",
         "a\x80"
         "b\x81\x80",
         "a\xE2\x82\xAC"
         "b\xE4\xBA\x90"},
        {"shift_jis", "\x80", "\xC2\x80"},
        {"big5", "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"euc-jp", "\xC6\xFC\xCB\xDC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"iso-2022-jp", "\x1B$BF|K\\\x1B(B", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"shift_jis", "\x93\xFA\x96{", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"euc-kr", "\xC7\xD1\xB1\xB9", "\xED\x95\x9C\xEA\xB5\xAD"},
        {"ibm866", "\x80", "\xD0\x90"},
        {"iso-8859-2", "\xA1", "\xC4\x84"},
        {"iso-8859-5", "\xB0", "\xD0\x90"},
        {"iso-8859-7", "\xE1", "\xCE\xB1"},
        {"iso-8859-8", "\xE0", "\xD7\x90"},
        {"iso-8859-16", "\xAA\x80", "\xC8\x98\xC2\x80"},
        {"koi8-r", "\xC1", "\xD0\xB0"},
        {"macintosh", "\x80", "\xC3\x84"},
        {"windows-874", "\xA1", "\xE0\xB8\x81"},
        {"windows-1251", "\xC0", "\xD0\x90"},
        {"windows-1252", "\x80\x81\xE9", "\xE2\x82\xAC\xC2\x81\xC3\xA9"},
        {"x-mac-cyrillic", "\x80", "\xD0\x90"},
        {"x-user-defined", "a\x80\xFF", "a\xEF\x9E\x80\xEF\x9F\xBF"},
        {"replacement", "anything", r},
        {"replacement", "", ""},
        // Malformed input becomes U+FFFD, never ICU's U+001A.
        {"gbk",
         "a\xFF"
         "b",
         "a" + r + "b"},
        {"euc-jp", "\xA0", r},
        {"shift_jis", "\xA0", r},
        {"gb18030", "\xFF\x80", r + "\xE2\x82\xAC"},
        {"iso-8859-3", "\xA5", r},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_bytes(c.encoding, c.in), c.out) << c.encoding;
    }
}

TEST(DecodeBody, LabelLookupWithUtf8Fallback) {
    // decode_body follows the header's label. An unknown label falls back to lossy UTF-8, so the
    // valid character survives and the stray byte becomes r.
    EXPECT_EQ(decode_body("text/html; charset=gb2312", "\xB1\xA8\xBC\xDB"),
              "\xE6\x8A\xA5\xE4\xBB\xB7");
    EXPECT_EQ(decode_body("text/html; charset=no-such-label", "\xE6\x8A\xA5\xB1"),
              "\xE6\x8A\xA5\xEF\xBF\xBD");
    EXPECT_EQ(decode_body(std::nullopt, "\xE6\x8A\xA5"), "\xE6\x8A\xA5");
    // The label is looked up, not used as a name: iso-8859-1 gives the same output for 0x80 as the
    // windows-1252 case does.
    EXPECT_EQ(decode_body("text/html; charset=iso-8859-1", "\x80"), "\xE2\x82\xAC");
    // A byte order mark overrides the header's charset as well.
    EXPECT_EQ(decode_body("text/html; charset=gbk", "\xEF\xBB\xBF\xE6\x8A\xA5"), "\xE6\x8A\xA5");
}

}  // namespace
}  // namespace trelvo
