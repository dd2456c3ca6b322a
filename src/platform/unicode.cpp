#include "platform/unicode.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace trelvo {

std::string to_lower_full(std::string_view text) {
    // Most texts here are ASCII or CJK; ASCII alone needs no ICU round trip and gives the
    // same result, as the final-sigma rule only concerns Greek letters.
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    std::string out;
    if (ascii) {
        out.assign(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale: the default follows the user's, and Turkish would map U+0130 alone.
    s.toLower(icu::Locale::getRoot());
    s.toUTF8String(out);
    return out;
}

}  // namespace trelvo
