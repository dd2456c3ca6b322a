#pragma once
// Made-up pictures for the sample site, encoded by hand so the site needs no image library:
// PNG with stored (uncompressed) deflate blocks, and 24-bit BMP.

#include <cstdint>
#include <string>
#include <vector>

namespace trelvo::sample {

// Opaque RGB pixels, rows top to bottom.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes
};

std::string encode_png(const Picture& picture);
std::string encode_bmp(const Picture& picture);

// A product shot: gradient background with a simple silhouette in the given hue (0..359).
enum class Silhouette { Phone, Laptop, Bottle, Banner };
Picture product_picture(Silhouette shape, int hue, uint32_t width, uint32_t height);

// Looks like a QR code (finder squares, scattered modules) but encodes nothing.
Picture fake_qr_picture();

}  // namespace trelvo::sample
