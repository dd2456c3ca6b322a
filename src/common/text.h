#pragma once
// Unicode helpers over UTF-8 text.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

// Unicode White_Space: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Decodes the code point at `pos` of valid UTF-8 text and returns its byte length via `len`.
// Invalid bytes decode as U+FFFD with length 1.
char32_t decode_utf8_at(std::string_view text, size_t pos, size_t* len);

// Removes White_Space from both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

// What a UTF-8 lead byte asks of the bytes after it: how many continuation bytes, and the
// range the first of them must lie in (the later ones lie in 0x80..0xBF). Nothing for a
// byte that cannot start a multi-byte sequence. Shared by the validator and the decoders.
struct Utf8Lead {
    size_t continuation_bytes;
    unsigned char first_min;
    unsigned char first_max;
};
std::optional<Utf8Lead> utf8_lead(unsigned char byte);

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Whether every byte is below 0x80.
bool is_ascii(std::string_view text);

// ASCII-only case folding: A-Z become a-z, every other byte stays.
std::string ascii_lower(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);

// Lines end at each line feed, without it and a carriage return before it; a final line
// feed opens no empty line; an empty text has no lines. Line k here is line k of the
// page's colour indices.
std::vector<std::string_view> split_lines(std::string_view text);

// The failure texts' tables hold patterns: each "{}" of `pattern` takes the next of
// `values`, in order; a "{}" past the last value stays as it is, and braces inside a value
// are never read as a place.
std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace trelvo
