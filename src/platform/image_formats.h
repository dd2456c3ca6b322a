#pragma once
// Decoders behind decode_image, shared between image_codec.cpp (dispatch, PNG, JPEG,
// scaling) and bmp_ico.cpp (our own BMP and ICO container code). Internal to src/platform.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/records.h"

namespace trelvo::image_detail {

using DecodeResult = std::expected<DecodedImage, std::string>;

inline constexpr std::string_view kMemoryLimitText = "Memory limit exceeded";

// "Memory limit exceeded" when the pixels (width * height * 4) and the decoder's own working
// memory together are over kImageMemoryLimit.
std::expected<void, std::string> check_memory_limit(uint64_t width, uint64_t height,
                                                    uint64_t working_bytes = 0);

// "Format error decoding {format}: {detail}"
std::string format_error(std::string_view format, std::string_view detail);

// "The decoder for {format} does not support the format feature {feature}"
std::string unsupported_feature(std::string_view format, std::string_view feature);

bool has_png_signature(std::span<const uint8_t> bytes);

DecodeResult decode_png(std::span<const uint8_t> bytes);
DecodeResult decode_bmp(std::span<const uint8_t> bytes);  // starts with "BM"
DecodeResult decode_ico(std::span<const uint8_t> bytes);

}  // namespace trelvo::image_detail
