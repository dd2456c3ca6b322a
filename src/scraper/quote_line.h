#pragma once
// Parses one text line of a quote page into a QuoteLine.

#include <optional>
#include <string_view>

#include "common/records.h"

namespace trelvo {

// Nothing when the line holds no price. Pure; any thread.
std::optional<QuoteLine> parse_quote_line(std::string_view line);

}  // namespace trelvo
