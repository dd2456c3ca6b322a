#pragma once
// PNG encoding of RGBA pictures (libpng's simplified write API).

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "common/records.h"

namespace trelvo {

// Encodes unmultiplied RGBA8 as a PNG file in memory.
std::expected<std::vector<uint8_t>, std::string> encode_png(const DecodedImage& image);

}  // namespace trelvo
