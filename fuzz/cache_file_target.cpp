// The bytes of a page cache file, as the cache lookup reads them.
#include <cstdint>
#include <string_view>

#include "scraper/page_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file =
        trelvo::parse_cache_file(std::string_view(reinterpret_cast<const char*>(data), size));
    if (file && file->html) trelvo::is_verification_page("https://q.example/", *file->html);
    return 0;
}
