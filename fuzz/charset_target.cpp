// A body under any charset label: the first byte gives the label's length (mod 64), the
// label follows, the rest is the body.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t label_size = std::min<size_t>(data[0] % 64, input.size());
    const std::string_view label = input.substr(0, label_size);
    const std::string_view body = input.substr(label_size);
    trelvo::decode_bytes(trelvo::encoding_for_label(label), body);
    trelvo::decode_body("text/html; charset=" + std::string(label), body);
    trelvo::decode_body(label, body);  // the label as a whole header value
    return 0;
}
