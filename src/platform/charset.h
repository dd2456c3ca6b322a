#pragma once
// Text decoding by the label of a response's charset, as the WHATWG Encoding Standard does
// it: label lookup, byte order mark sniffing, U+FFFD for malformed input. Never fails.

#include <optional>
#include <string>
#include <string_view>

namespace trelvo {

// The encoding name of a WHATWG label ("GBK " -> "gbk", "latin1" -> "windows-1252"), or an
// empty view for a label the standard does not list. Surrounding ASCII whitespace and the
// case of ASCII letters do not matter.
std::string_view encoding_for_label(std::string_view label);

// The charset label of a Content-Type header value parsed as a media type; "utf-8" when the
// header is absent, holds a control byte or a byte >= 0x7F, is no valid media type, or has
// no charset parameter.
std::string charset_label(std::optional<std::string_view> content_type);

// The standard's "decode": a leading byte order mark (UTF-8, UTF-16LE, UTF-16BE) picks the
// encoding and is dropped; otherwise `encoding_name` (a name from encoding_for_label; an
// unknown one means UTF-8) is used.
std::string decode_bytes(std::string_view encoding_name, std::string_view bytes);

// A response body as text: charset label of the Content-Type, looked up (unknown labels give
// UTF-8), then decode_bytes.
std::string decode_body(std::optional<std::string_view> content_type, std::string_view bytes);

// UTF-8 decoding with one U+FFFD per maximal ill-formed subpart; no byte order mark handling.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace trelvo
