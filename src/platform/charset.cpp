// [SECTION] Label table: the 228 labels of the get-an-encoding lookup
// [SECTION] Media type: the charset parameter of a Content-Type value
// [SECTION] Own decoders: UTF-16LE/BE, ISO-8859-16 (absent from the ICU data here)
// [SECTION] ICU converters for the other legacy encodings, U+FFFD substitution
// [SECTION] Public functions: lookup, charset label, UTF-8, decode with BOM sniffing
#include "platform/charset.h"

#ifdef _WIN32
#include "platform/code_pages_win.h"
#else
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/text.h"

namespace trelvo {

namespace {

// [SECTION] Label table

struct LabelEntry {
    // The lowercase, trimmed label that encoding_for_label compares against; the binary search
    // there depends on the table being ordered by this field.
    std::string_view label;
    // The canonical encoding name that decode_bytes dispatches on; for example, the label "latin1"
    // gives "windows-1252".
    std::string_view name;
};

// The 228 labels of the get-an-encoding lookup, sorted by label.
constexpr LabelEntry kLabels[] = {
    {"866", "ibm866"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"arabic", "iso-8859-6"},
    {"ascii", "windows-1252"},
    {"asmo-708", "iso-8859-6"},
    {"big5", "big5"},
    {"big5-hkscs", "big5"},
    {"chinese", "gbk"},
    {"cn-big5", "big5"},
    {"cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"cp819", "windows-1252"},
    {"cp866", "ibm866"},
    {"csbig5", "big5"},
    {"cseuckr", "euc-kr"},
    {"cseucpkdfmtjapanese", "euc-jp"},
    {"csgb2312", "gbk"},
    {"csibm866", "ibm866"},
    {"csiso2022jp", "iso-2022-jp"},
    {"csiso2022kr", "replacement"},
    {"csiso58gb231280", "gbk"},
    {"csiso88596e", "iso-8859-6"},
    {"csiso88596i", "iso-8859-6"},
    {"csiso88598e", "iso-8859-8"},
    {"csiso88598i", "iso-8859-8-i"},
    {"csisolatin1", "windows-1252"},
    {"csisolatin2", "iso-8859-2"},
    {"csisolatin3", "iso-8859-3"},
    {"csisolatin4", "iso-8859-4"},
    {"csisolatin5", "windows-1254"},
    {"csisolatin6", "iso-8859-10"},
    {"csisolatin9", "iso-8859-15"},
    {"csisolatinarabic", "iso-8859-6"},
    {"csisolatincyrillic", "iso-8859-5"},
    {"csisolatingreek", "iso-8859-7"},
    {"csisolatinhebrew", "iso-8859-8"},
    {"cskoi8r", "koi8-r"},
    {"csksc56011987", "euc-kr"},
    {"csmacintosh", "macintosh"},
    {"csshiftjis", "shift_jis"},
    {"csunicode", "utf-16le"},
    {"cyrillic", "iso-8859-5"},
    {"dos-874", "windows-874"},
    {"ecma-114", "iso-8859-6"},
    {"ecma-118", "iso-8859-7"},
    {"elot_928", "iso-8859-7"},
    {"euc-jp", "euc-jp"},
    {"euc-kr", "euc-kr"},
    {"gb18030", "gb18030"},
    {"gb2312", "gbk"},
    {"gb_2312", "gbk"},
    {"gb_2312-80", "gbk"},
    {"gbk", "gbk"},
    {"greek", "iso-8859-7"},
    {"greek8", "iso-8859-7"},
    {"hebrew", "iso-8859-8"},
    {"hz-gb-2312", "replacement"},
    {"ibm819", "windows-1252"},
    {"ibm866", "ibm866"},
    {"iso-10646-ucs-2", "utf-16le"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-jp", "iso-2022-jp"},
    {"iso-2022-kr", "replacement"},
    {"iso-8859-1", "windows-1252"},
    {"iso-8859-10", "iso-8859-10"},
    {"iso-8859-11", "windows-874"},
    {"iso-8859-13", "iso-8859-13"},
    {"iso-8859-14", "iso-8859-14"},
    {"iso-8859-15", "iso-8859-15"},
    {"iso-8859-16", "iso-8859-16"},
    {"iso-8859-2", "iso-8859-2"},
    {"iso-8859-3", "iso-8859-3"},
    {"iso-8859-4", "iso-8859-4"},
    {"iso-8859-5", "iso-8859-5"},
    {"iso-8859-6", "iso-8859-6"},
    {"iso-8859-6-e", "iso-8859-6"},
    {"iso-8859-6-i", "iso-8859-6"},
    {"iso-8859-7", "iso-8859-7"},
    {"iso-8859-8", "iso-8859-8"},
    {"iso-8859-8-e", "iso-8859-8"},
    {"iso-8859-8-i", "iso-8859-8-i"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-100", "windows-1252"},
    {"iso-ir-101", "iso-8859-2"},
    {"iso-ir-109", "iso-8859-3"},
    {"iso-ir-110", "iso-8859-4"},
    {"iso-ir-126", "iso-8859-7"},
    {"iso-ir-127", "iso-8859-6"},
    {"iso-ir-138", "iso-8859-8"},
    {"iso-ir-144", "iso-8859-5"},
    {"iso-ir-148", "windows-1254"},
    {"iso-ir-149", "euc-kr"},
    {"iso-ir-157", "iso-8859-10"},
    {"iso-ir-58", "gbk"},
    {"iso8859-1", "windows-1252"},
    {"iso8859-10", "iso-8859-10"},
    {"iso8859-11", "windows-874"},
    {"iso8859-13", "iso-8859-13"},
    {"iso8859-14", "iso-8859-14"},
    {"iso8859-15", "iso-8859-15"},
    {"iso8859-2", "iso-8859-2"},
    {"iso8859-3", "iso-8859-3"},
    {"iso8859-4", "iso-8859-4"},
    {"iso8859-5", "iso-8859-5"},
    {"iso8859-6", "iso-8859-6"},
    {"iso8859-7", "iso-8859-7"},
    {"iso8859-8", "iso-8859-8"},
    {"iso8859-9", "windows-1254"},
    {"iso88591", "windows-1252"},
    {"iso885910", "iso-8859-10"},
    {"iso885911", "windows-874"},
    {"iso885913", "iso-8859-13"},
    {"iso885914", "iso-8859-14"},
    {"iso885915", "iso-8859-15"},
    {"iso88592", "iso-8859-2"},
    {"iso88593", "iso-8859-3"},
    {"iso88594", "iso-8859-4"},
    {"iso88595", "iso-8859-5"},
    {"iso88596", "iso-8859-6"},
    {"iso88597", "iso-8859-7"},
    {"iso88598", "iso-8859-8"},
    {"iso88599", "windows-1254"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-15", "iso-8859-15"},
    {"iso_8859-1:1987", "windows-1252"},
    {"iso_8859-2", "iso-8859-2"},
    {"iso_8859-2:1987", "iso-8859-2"},
    {"iso_8859-3", "iso-8859-3"},
    {"iso_8859-3:1988", "iso-8859-3"},
    {"iso_8859-4", "iso-8859-4"},
    {"iso_8859-4:1988", "iso-8859-4"},
    {"iso_8859-5", "iso-8859-5"},
    {"iso_8859-5:1988", "iso-8859-5"},
    {"iso_8859-6", "iso-8859-6"},
    {"iso_8859-6:1987", "iso-8859-6"},
    {"iso_8859-7", "iso-8859-7"},
    {"iso_8859-7:1987", "iso-8859-7"},
    {"iso_8859-8", "iso-8859-8"},
    {"iso_8859-8:1988", "iso-8859-8"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"koi", "koi8-r"},
    {"koi8", "koi8-r"},
    {"koi8-r", "koi8-r"},
    {"koi8-ru", "koi8-u"},
    {"koi8-u", "koi8-u"},
    {"koi8_r", "koi8-r"},
    {"korean", "euc-kr"},
    {"ks_c_5601-1987", "euc-kr"},
    {"ks_c_5601-1989", "euc-kr"},
    {"ksc5601", "euc-kr"},
    {"ksc_5601", "euc-kr"},
    {"l1", "windows-1252"},
    {"l2", "iso-8859-2"},
    {"l3", "iso-8859-3"},
    {"l4", "iso-8859-4"},
    {"l5", "windows-1254"},
    {"l6", "iso-8859-10"},
    {"l9", "iso-8859-15"},
    {"latin1", "windows-1252"},
    {"latin2", "iso-8859-2"},
    {"latin3", "iso-8859-3"},
    {"latin4", "iso-8859-4"},
    {"latin5", "windows-1254"},
    {"latin6", "iso-8859-10"},
    {"logical", "iso-8859-8-i"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"ms932", "shift_jis"},
    {"ms_kanji", "shift_jis"},
    {"replacement", "replacement"},
    {"shift-jis", "shift_jis"},
    {"shift_jis", "shift_jis"},
    {"sjis", "shift_jis"},
    {"sun_eu_greek", "iso-8859-7"},
    {"tis-620", "windows-874"},
    {"ucs-2", "utf-16le"},
    {"unicode", "utf-16le"},
    {"unicode-1-1-utf-8", "utf-8"},
    {"unicode11utf8", "utf-8"},
    {"unicode20utf8", "utf-8"},
    {"unicodefeff", "utf-16le"},
    {"unicodefffe", "utf-16be"},
    {"us-ascii", "windows-1252"},
    {"utf-16", "utf-16le"},
    {"utf-16be", "utf-16be"},
    {"utf-16le", "utf-16le"},
    {"utf-8", "utf-8"},
    {"utf8", "utf-8"},
    {"visual", "iso-8859-8"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"windows-31j", "shift_jis"},
    {"windows-874", "windows-874"},
    {"windows-949", "euc-kr"},
    {"x-cp1250", "windows-1250"},
    {"x-cp1251", "windows-1251"},
    {"x-cp1252", "windows-1252"},
    {"x-cp1253", "windows-1253"},
    {"x-cp1254", "windows-1254"},
    {"x-cp1255", "windows-1255"},
    {"x-cp1256", "windows-1256"},
    {"x-cp1257", "windows-1257"},
    {"x-cp1258", "windows-1258"},
    {"x-euc-jp", "euc-jp"},
    {"x-gbk", "gbk"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-roman", "macintosh"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"x-sjis", "shift_jis"},
    {"x-unicode20utf8", "utf-8"},
    {"x-user-defined", "x-user-defined"},
    {"x-x-big5", "big5"},

};

// Runs at compile time, so an entry inserted out of order fails the build instead of silently
// hiding labels from lower_bound. The strict less-than also rejects a duplicated label.
constexpr bool labels_sorted() {
    for (size_t i = 1; i < std::size(kLabels); ++i) {
        if (!(kLabels[i - 1].label < kLabels[i].label)) return false;
    }
    return true;
}
// Counting the entries catches a label that was dropped or added by accident.
static_assert(std::size(kLabels) == 228);
static_assert(labels_sorted());

// Every decoder in this file writes this value for each malformed or unmappable input.
constexpr char32_t kReplacement = 0xFFFD;

// [SECTION] Media type

bool is_ascii_white(char c) {
    // Only these five characters are trimmed from a label. Vertical tab (0x0B) is not among them,
    // so a label padded with it matches no entry.
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// RFC 9110 tchar.
bool is_token_char(char c) {
    // Letters, digits, then the punctuation that tchar allows. Any other character, including
    // space, '"', ';', '=' and '/', ends a token.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Media type: type "/" subtype *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] ).
// Returns the first charset parameter, or nullopt when the value is no valid media type.
std::optional<std::optional<std::string>> parse_media_type_charset(std::string_view v) {
    // Optional whitespace here is only space and tab. The value is trimmed of it first, so
    // trailing whitespace never reaches the parameter loop.
    auto is_ows = [](char c) { return c == ' ' || c == '\t'; };
    while (!v.empty() && is_ows(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_ows(v.back())) v.remove_suffix(1);
    size_t i = 0;
    // Consumes the longest run of token characters starting at i and returns it. An empty result
    // means the character at i cannot start a token.
    auto token = [&]() {
        size_t start = i;
        while (i < v.size() && is_token_char(v[i])) ++i;
        return v.substr(start, i - start);
    };
    // Type and subtype must both be non-empty tokens joined by one '/', as in "text/html". Both
    // "text/" and "/html" make the whole value invalid.
    if (token().empty()) return std::nullopt;
    if (i >= v.size() || v[i] != '/') return std::nullopt;
    ++i;
    if (token().empty()) return std::nullopt;

    std::optional<std::string> charset;
    // Each pass reads one ";" parameter. After the previous item, anything other than whitespace,
    // ';' or the end of the value invalidates the media type.
    while (true) {
        while (i < v.size() && is_ows(v[i])) ++i;
        if (i == v.size()) break;
        if (v[i] != ';') return std::nullopt;
        ++i;
        while (i < v.size() && is_ows(v[i])) ++i;
        // An empty parameter is skipped, so "text/html;;charset=x" and a trailing ';' are both
        // accepted.
        if (i == v.size() || v[i] == ';') continue;  // empty parameter
        std::string_view name = token();
        // A parameter without '=' invalidates the whole media type, not just that parameter.
        if (name.empty() || i >= v.size() || v[i] != '=') return std::nullopt;
        ++i;
        std::string value;
        // In a quoted string, a backslash keeps the next character literally, so charset="ut\f-8"
        // yields utf-8. A backslash as the last byte, or a missing closing quote, invalidates the
        // value.
        if (i < v.size() && v[i] == '"') {
            ++i;
            bool closed = false;
            while (i < v.size()) {
                char c = v[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (i == v.size()) return std::nullopt;
                    c = v[i++];
                }
                value.push_back(c);
            }
            if (!closed) return std::nullopt;
        } else {
            // An unquoted value must be a non-empty token, so "charset=" with nothing after it
            // invalidates the media type.
            std::string_view t = token();
            if (t.empty()) return std::nullopt;
            value = t;
        }
        // The name match ignores ASCII case, and only the first charset parameter is kept. Later
        // parameters are still parsed and can still invalidate the value. The value keeps its
        // original case.
        if (!charset && ascii_lower(name) == "charset") charset = std::move(value);
    }
    // An engaged outer optional holding an empty inner one means a valid media type with no
    // charset; charset_label then returns its default.
    return charset;
}

// [SECTION] Own decoders

void decode_utf16(std::string_view bytes, bool big_endian, std::string& out) {
    // Holds the first byte of a 16-bit unit until its partner byte arrives.
    std::optional<uint8_t> lead_byte;
    // A high surrogate waiting for its low half. It carries across units within one call, but
    // never from one call to the next.
    std::optional<char16_t> lead_surrogate;
    for (char ch : bytes) {
        uint8_t b = static_cast<uint8_t>(ch);
        if (!lead_byte) {
            lead_byte = b;
            continue;
        }
        // Little-endian takes the first byte as the low half: bytes 41 00 give U+0041 as LE and
        // U+4100 as BE.
        char16_t unit = big_endian ? static_cast<char16_t>((*lead_byte << 8) | b)
                                   : static_cast<char16_t>((b << 8) | *lead_byte);
        lead_byte.reset();
        if (lead_surrogate) {
            char16_t lead = *lead_surrogate;
            lead_surrogate.reset();
            // A valid pair combines into one code point: D83D followed by DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = U+1F600.
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((char32_t(lead) - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            // The unpaired lead becomes U+FFFD and this unit is looked at afresh.
            append_utf8(out, kReplacement);
        }
        // A high surrogate is held until the next unit arrives. A low surrogate with no lead
        // before it becomes U+FFFD on its own.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead_surrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    // An odd trailing byte, a trailing high surrogate, or both together produce exactly one final
    // U+FFFD.
    if (lead_byte || lead_surrogate) append_utf8(out, kReplacement);
}

// ICU has no ISO-8859-16 data on this system; the upper half of the table, 0xA0-0xFF.
constexpr std::array<char16_t, 96> kIso8859_16High = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// Bytes below 0xA0 map to the same code point. The upper half comes from the table, indexed by b -
// 0xA0.
void decode_iso8859_16(std::string_view bytes, std::string& out) {
    for (char ch : bytes) {
        uint8_t b = static_cast<uint8_t>(ch);
        append_utf8(out, b < 0xA0 ? char32_t(b) : char32_t(kIso8859_16High[b - 0xA0]));
    }
}

#ifndef _WIN32
// [SECTION] ICU converters

// ICU converter of an encoding decoded through ICU, or nullptr.
const char* icu_converter_name(std::string_view name) {
    // Pairs a canonical name from kLabels with the converter name passed to ucnv_open.
    struct Entry {
        std::string_view name;
        const char* icu;
    };
    static constexpr Entry kIcu[] = {
        {"ibm866", "ibm-866"},
        {"iso-8859-2", "ISO-8859-2"},
        {"iso-8859-3", "ISO-8859-3"},
        {"iso-8859-4", "ISO-8859-4"},
        {"iso-8859-5", "ISO-8859-5"},
        {"iso-8859-6", "ISO-8859-6"},
        {"iso-8859-7", "ISO-8859-7"},
        {"iso-8859-8", "ISO-8859-8"},
        {"iso-8859-8-i", "ISO-8859-8"},
        {"iso-8859-10", "ISO-8859-10"},
        {"iso-8859-13", "ISO-8859-13"},
        {"iso-8859-14", "ISO-8859-14"},
        {"iso-8859-15", "ISO-8859-15"},
        {"koi8-r", "KOI8-R"},
        {"koi8-u", "KOI8-U"},
        {"macintosh", "macintosh"},
        {"windows-874", "windows-874"},
        {"windows-1250", "windows-1250"},
        {"windows-1251", "windows-1251"},
        {"windows-1252", "windows-1252"},
        {"windows-1253", "windows-1253"},
        {"windows-1254", "windows-1254"},
        {"windows-1255", "windows-1255"},
        {"windows-1256", "windows-1256"},
        {"windows-1257", "windows-1257"},
        {"windows-1258", "windows-1258"},
        {"x-mac-cyrillic", "x-mac-cyrillic"},
        // The standard's gbk decoder is its gb18030 decoder.
        {"gbk", "GB18030"},
        {"gb18030", "GB18030"},
        {"big5", "Big5-HKSCS"},
        {"euc-jp", "EUC-JP"},
        {"iso-2022-jp", "ISO-2022-JP"},
        {"shift_jis", "windows-31j"},
        {"euc-kr", "windows-949"},
    };
    // A linear scan over a short table. utf-8 and the names that decode_bytes handles itself are
    // not listed, so they return nullptr.
    for (const Entry& e : kIcu) {
        if (e.name == name) return e.icu;
    }
    return nullptr;
}

// Every malformed or unmapped input becomes U+FFFD (ICU's own substitute is U+001A for
// some converters). `context` optionally points to the character a lone 0x80 in lead
// position stands for: the standard decodes it as U+20AC in gbk/gb18030 and as U+0080 in
// shift_jis, where ICU's converters reject it.
void U_EXPORT2 to_unicode_replacement(const void* context, UConverterToUnicodeArgs* args,
                                      const char* units, int32_t length,
                                      UConverterCallbackReason reason, UErrorCode* err) {
    // Reasons after UCNV_IRREGULAR are reset, close and clone notifications rather than bad input,
    // so they are left alone.
    if (reason > UCNV_IRREGULAR) return;
    *err = U_ZERO_ERROR;
    // Clearing err above lets the conversion continue past the bad sequence with this substitute.
    UChar sub = 0xFFFD;
    // Only a 0x80 byte that forms a bad sequence by itself gets the context character; a 0x80
    // inside a longer bad sequence still becomes U+FFFD.
    if (context && length == 1 && static_cast<unsigned char>(units[0]) == 0x80) {
        sub = *static_cast<const UChar*>(context);
    }
    // Exactly one unit is written into the converter's output for each bad sequence.
    ucnv_cbToUWriteUChars(args, &sub, 1, 0, err);
}

// Turns ICU's UTF-16 output into UTF-8. A valid surrogate pair becomes one code point, and a lone
// surrogate becomes U+FFFD.
void append_utf16_units(const UChar* units, size_t count, std::string& out) {
    for (size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        append_utf8(out, c);
    }
}

// Returns false when the converter cannot be opened.
bool decode_with_icu(const char* converter, const UChar* lone_0x80, std::string_view bytes,
                     std::string& out) {
    UErrorCode err = U_ZERO_ERROR;
    // The unique_ptr's deleter closes the converter on every return path.
    std::unique_ptr<UConverter, decltype(&ucnv_close)> cnv(ucnv_open(converter, &err), &ucnv_close);
    // Returns false if the converter cannot be opened, for example when its name is absent from
    // the ICU data; decode_bytes then falls back to UTF-8.
    if (U_FAILURE(err) || !cnv) return false;
    // Installs the U+FFFD callback, with the optional 0x80 substitute as its context. The previous
    // callback and context are not kept.
    ucnv_setToUCallBack(cnv.get(), to_unicode_replacement, lone_0x80, nullptr, nullptr, &err);
    if (U_FAILURE(err)) return false;

    // The buffer holds at least 1024 units, or the input size plus 16. Output that does not fit is
    // handled by the overflow loop below.
    std::vector<UChar> buffer(std::max<size_t>(bytes.size() + 16, 1024));
    const char* source = bytes.data();
    const char* source_end = bytes.data() + bytes.size();
    while (true) {
        UChar* target = buffer.data();
        err = U_ZERO_ERROR;
        // flush=true marks the input as complete, so an incomplete trailing sequence is reported
        // to the callback. source advances across repeated calls.
        ucnv_toUnicode(cnv.get(), &target, buffer.data() + buffer.size(), &source, source_end,
                       nullptr, true, &err);
        // Each pass appends whatever fit into the buffer before the error is checked, so no output
        // is lost on overflow.
        append_utf16_units(buffer.data(), static_cast<size_t>(target - buffer.data()), out);
        // Overflow means the buffer filled up. The next pass reuses the buffer from its start and
        // continues where source stopped.
        if (err == U_BUFFER_OVERFLOW_ERROR) continue;
        // Any other failure returns false, and decode_bytes then discards the partial output.
        return U_SUCCESS(err);
    }
}

#endif  // _WIN32

}  // namespace

// [SECTION] Public functions

std::string_view encoding_for_label(std::string_view label) {
    while (!label.empty() && is_ascii_white(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_ascii_white(label.back())) label.remove_suffix(1);
    // Matching ignores ASCII case: " UTF-8\n" becomes the key "utf-8".
    std::string key = ascii_lower(label);
    // Binary search over the sorted table. The first entry not less than the key either equals it
    // or shows that the label is unknown.
    auto it =
        std::lower_bound(std::begin(kLabels), std::end(kLabels), key,
                         [](const LabelEntry& e, const std::string& k) { return e.label < k; });
    // Unknown labels return an empty view, which decode_body maps to utf-8.
    if (it == std::end(kLabels) || it->label != key) return {};
    return it->name;
}

// Returns the raw charset value from a Content-Type header, not yet checked against the label
// table, or "utf-8" when the header is absent.
std::string charset_label(std::optional<std::string_view> content_type) {
    static const std::string kDefault = "utf-8";
    if (!content_type) return kDefault;
    // Any control byte other than tab, DEL, or any non-ASCII byte makes the whole header fall back
    // to utf-8 before parsing starts.
    for (char ch : *content_type) {
        uint8_t b = static_cast<uint8_t>(ch);
        if ((b < 0x20 && b != '\t') || b >= 0x7F) return kDefault;
    }
    auto parsed = parse_media_type_charset(*content_type);
    // An invalid media type and a missing charset both give the default. "text/html;
    // charset=\"Shift_JIS\"" returns Shift_JIS with its case kept.
    if (!parsed || !*parsed) return kDefault;
    return **parsed;
}

// Valid sequences are copied through unchanged, and each maximal invalid subpart becomes a single
// U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        // ASCII bytes are copied straight through.
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // For a valid lead byte, utf8_lead gives the number of continuation bytes and the allowed
        // range of the first one; otherwise it gives nothing.
        const auto lead = utf8_lead(b);
        if (!lead) {
            append_utf8(out, kReplacement);
            ++i;
            continue;
        }
        const size_t needed = lead->continuation_bytes;
        // Only the first continuation byte is checked against the lead's own range. After that the
        // range widens to 0x80–0xBF.
        uint8_t lower = lead->first_min, upper = lead->first_max;
        // A maximal subpart ends at the first byte out of range; that byte starts afresh.
        size_t seen = 0;
        // Also stops at the end of the input, so a truncated sequence becomes one U+FFFD.
        while (seen < needed && i + 1 + seen < bytes.size()) {
            uint8_t c = static_cast<uint8_t>(bytes[i + 1 + seen]);
            if (c < lower || c > upper) break;
            lower = 0x80;
            upper = 0xBF;
            ++seen;
        }
        // When every continuation byte matched, the original bytes are copied as they are.
        if (seen == needed) {
            out.append(bytes.substr(i, needed + 1));
        } else {
            append_utf8(out, kReplacement);
        }
        // Skips the lead plus the bytes that matched; the byte that broke the sequence is decoded
        // on the next pass. A three-byte lead, one fitting continuation byte and then 'A'
        // therefore give U+FFFD followed by 'A'.
        i += 1 + seen;
    }
    return out;
}

// A byte order mark overrides the given encoding. A UTF-8 or UTF-16 BOM selects that decoder and
// is stripped, so bytes labelled utf-8 that start with FF FE decode as UTF-16LE.
std::string decode_bytes(std::string_view encoding_name, std::string_view bytes) {
    auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    std::string out;
    // The three marks cannot overlap, so the order of these checks does not change the result.
    if (starts("\xEF\xBB\xBF")) return decode_utf8_lossy(bytes.substr(3));
    if (starts("\xFF\xFE")) {
        decode_utf16(bytes.substr(2), false, out);
        return out;
    }
    if (starts("\xFE\xFF")) {
        decode_utf16(bytes.substr(2), true, out);
        return out;
    }

    // Without a BOM, the utf-16le and utf-16be names decode in the named byte order. A bare
    // "utf-16" label already maps to utf-16le in the table.
    if (encoding_name == "utf-16le" || encoding_name == "utf-16be") {
        decode_utf16(bytes, encoding_name == "utf-16be", out);
        return out;
    }
    // Any non-empty input becomes a single U+FFFD, and empty input gives an empty string.
    if (encoding_name == "replacement") {
        if (!bytes.empty()) append_utf8(out, kReplacement);
        return out;
    }
    // ASCII bytes are kept, and each high byte moves into the private-use range: 0x80 becomes
    // U+F780 and 0xFF becomes U+F7FF.
    if (encoding_name == "x-user-defined") {
        for (char ch : bytes) {
            uint8_t b = static_cast<uint8_t>(ch);
            append_utf8(out, b < 0x80 ? char32_t(b) : char32_t(0xF780 + b - 0x80));
        }
        return out;
    }
    // Handled here on every platform, before any ICU or code-page lookup.
    if (encoding_name == "iso-8859-16") {
        decode_iso8859_16(bytes, out);
        return out;
    }
#ifdef _WIN32
    // A false return falls through to the lossy UTF-8 decode at the end.
    if (decode_with_code_page(encoding_name, bytes, out)) return out;
#else
    if (const char* converter = icu_converter_name(encoding_name)) {
        out.reserve(bytes.size());
        // Static, so the callback's context pointer stays valid for the whole life of the
        // converter.
        static constexpr UChar kEuro = 0x20AC, kC1 = 0x0080;
        const UChar* lone_0x80 = nullptr;
        // gbk and gb18030 decode a lone 0x80 as the euro sign, and shift_jis decodes it as U+0080.
        // Every other converter keeps U+FFFD for it.
        if (encoding_name == "gbk" || encoding_name == "gb18030") lone_0x80 = &kEuro;
        if (encoding_name == "shift_jis") lone_0x80 = &kC1;
        if (decode_with_icu(converter, lone_0x80, bytes, out)) return out;
        // Missing converter data: decoding never fails, so fall back to UTF-8.
        out.clear();
    }
#endif
    // Reached for utf-8, for names with no converter, and after a converter failure.
    return decode_utf8_lossy(bytes);
}

// Runs three steps: header to charset label, label to canonical name, then bytes to UTF-8. For
// example, "text/plain; charset=latin1" decodes through windows-1252, and an unknown or absent
// charset decodes as utf-8.
std::string decode_body(std::optional<std::string_view> content_type, std::string_view bytes) {
    std::string_view name = encoding_for_label(charset_label(content_type));
    return decode_bytes(name.empty() ? std::string_view("utf-8") : name, bytes);
}

}  // namespace trelvo
