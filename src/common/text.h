#pragma once
// Unicode helpers over UTF-8 text.

#include <string>
#include <string_view>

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

}  // namespace trelvo
