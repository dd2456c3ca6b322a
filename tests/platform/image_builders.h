#pragma once
// Builders of small image files for the decoder tests: PNG and JPEG through the real
// encoders, BMP and ICO byte by byte so every header field can be set.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"

namespace trelvo::test {

using Bytes = std::vector<uint8_t>;

DecodedImage make_image(uint32_t width, uint32_t height,
                        std::vector<std::array<uint8_t, 4>> pixels);
DecodedImage flat_image(uint32_t width, uint32_t height, std::array<uint8_t, 4> colour);

Bytes encode_png(const DecodedImage& image);
// 16 bits per sample RGBA PNG without gamma or colour-space chunks; each 8-bit value v is
// stored as v * 257.
Bytes encode_png16(const DecodedImage& image);
// Opaque RGB JPEG (alpha ignored), 4:4:4, the given quality.
Bytes encode_jpeg(const DecodedImage& image, int quality = 100, bool progressive = false);
// The same file with the frame header claiming another size.
Bytes with_jpeg_size(Bytes jpeg, uint16_t width, uint16_t height);
// 8-bit RGB PNG with a gAMA chunk of the given value (100000 = gamma 1).
Bytes encode_png_with_gamma(const DecodedImage& image, uint32_t gamma);
// Adobe-style YCCK JPEG of the given inverted inks (C, M, Y, K per pixel), 4:4:4.
Bytes encode_cmyk_jpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& inks);

struct DibSpec {
    uint32_t header_size = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows stored top-down
    uint16_t bpp = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;                  // inside a 52+ byte header, else after it
    std::vector<std::array<uint8_t, 3>> palette;  // RGB
    std::vector<uint32_t> values;                 // per pixel, top row first: index or packed
    std::vector<uint8_t> and_mask;                // icons: one 0/1 per pixel, top row first
    Bytes encoded;                                // written in place of `values` (RLE data)
};

// Header, masks, palette and pixel rows (then the AND mask when given); no file header.
Bytes build_dib(const DibSpec& spec);
// "BM" file header + build_dib.
Bytes build_bmp(const DibSpec& spec);

struct IcoEntry {
    uint8_t width = 0;  // 0 means 256
    uint8_t height = 0;
    uint16_t bpp = 0;
    Bytes data;
};
Bytes build_ico(const std::vector<IcoEntry>& entries);

std::string describe(const DecodedImage& image);

}  // namespace trelvo::test
