#pragma once
// A bound on JSON nesting, checked before the text is parsed: the JSON reader builds a
// value per open bracket, so a file of a million '[' costs it hundreds of megabytes.

#include <cstddef>
#include <string_view>

namespace trelvo {

// The program's JSON files (page cache, update manifest) nest a few levels at most.
inline constexpr size_t kMaxJsonDepth = 32;

// Whether no array or object in `text` opens deeper than `max_depth` levels. Brackets
// inside strings do not count. Says nothing else about whether `text` is JSON.
bool json_depth_within(std::string_view text, size_t max_depth = kMaxJsonDepth);

}  // namespace trelvo
