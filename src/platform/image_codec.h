#pragma once
// Image decoding from memory: PNG, JPEG, BMP and ICO, the format told by the leading bytes.
// Input is treated as hostile: malformed data yields an error text, never a crash.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "common/records.h"

namespace trelvo {

// Pixel buffers above this size (width * height * 4) are refused before allocation.
inline constexpr uint64_t kImageMemoryLimit = 512ull * 1024 * 1024;
// A product picture is well under this; a longer download is refused while it arrives, as
// a page is, so a few endless image bodies cannot take the program's memory.
inline constexpr uint64_t kImageBodyLimit = 32ull << 20;

// The longest side the renderer can show as one texture: 16,384 until the renderer tells
// its own (set once the window exists). Safe to read from any thread.
inline constexpr uint32_t kDefaultImageSideLimit = 16384;
void set_image_side_limit(uint32_t pixels);
uint32_t image_side_limit();

// Nothing when both sides are within `limit`; else "The image is too large to show:
// {w} x {h} pixels, at most {limit} per side". decode_image refuses such a picture with
// this text, against image_side_limit(), before it makes any pixels.
std::expected<void, std::string> check_image_side(uint64_t width, uint64_t height, uint32_t limit);

// Decodes to unmultiplied RGBA8, rows top to bottom. Error texts:
// "The image format could not be determined", "The image format {Gif|WebP|Tiff|...} is not
// supported", "The decoder for Bmp does not support the format feature {...}",
// "Memory limit exceeded", "Format error decoding {Png|Jpeg|Bmp|Ico}: {detail}".
// A truncated JPEG is an error, never a half-grey picture.
std::expected<DecodedImage, std::string> decode_image(std::span<const uint8_t> bytes);

// Scales to exactly width x height with a triangle (linear) filter, widened when shrinking;
// colour is weighted by alpha. Meant for small targets (icons, the 100 x 100 QR image).
DecodedImage resize_image(const DecodedImage& image, uint32_t width, uint32_t height);

}  // namespace trelvo
