#include "platform/unicode.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/text.h"

namespace trelvo {

std::string to_lower_full(std::string_view text) {
    // Most texts here are ASCII or CJK; ASCII alone needs no ICU round trip and gives the
    // same result, as the final-sigma rule only concerns Greek letters.
    if (is_ascii(text)) return ascii_lower(text);
    std::string out;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale: the default follows the user's, and Turkish would map U+0130 alone.
    s.toLower(icu::Locale::getRoot());
    s.toUTF8String(out);
    return out;
}

}  // namespace trelvo
