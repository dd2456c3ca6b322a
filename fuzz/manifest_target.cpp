// The update manifest's body, decoded for this platform's entry.
#include <cstdint>
#include <string_view>

#include "update/update_jobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    trelvo::decode_manifest(body, trelvo::update_platform_key(), 0);
    trelvo::decode_manifest(body, "win32", 1);
    return 0;
}
