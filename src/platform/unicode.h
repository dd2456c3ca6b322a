#pragma once
// Full Unicode case mapping through ICU, kept behind this header so nothing else
// includes ICU.

#include <string>
#include <string_view>

namespace trelvo {

// The full lower-case mapping of UTF-8 text in the root locale: one character may become
// several (U+0130 gives "i" and U+0307) and a capital sigma at a word end becomes a final
// sigma. Invalid bytes come out as U+FFFD.
std::string to_lower_full(std::string_view text);

}  // namespace trelvo
