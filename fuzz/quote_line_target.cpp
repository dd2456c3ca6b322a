// One candidate line of text, as the page parsers hand it over.
#include <cstdint>
#include <string_view>

#include "scraper/quote_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    trelvo::parse_quote_line(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
