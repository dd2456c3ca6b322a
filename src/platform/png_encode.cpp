/*
 * Encodes an RGBA8 picture as PNG bytes in memory in two passes of libpng's simplified API: the
 * first learns the size, the second writes into a buffer of that size.
 */
#include "platform/png_encode.h"

#include <png.h>

#include <cstring>

namespace trelvo {

std::expected<std::vector<uint8_t>, std::string> encode_png(const DecodedImage& image) {
    // Checked before libpng reads the pixels, which it takes as exactly width times height times
    // four bytes.
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != size_t{image.width} * image.height * 4) {
        return std::unexpected("image has no pixels or a wrong pixel buffer size");
    }
    png_image png;
    // The simplified API expects a zeroed png_image with only the version and format fields set.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // A null buffer asks libpng only for the needed size; row stride 0 means rows packed at width
    // times four.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) {
        std::string error = png.message;
        png_image_free(&png);
        return std::unexpected("PNG encoding failed: " + error);
    }
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr)) {
        std::string error = png.message;
        png_image_free(&png);
        return std::unexpected("PNG encoding failed: " + error);
    }
    // The second call stores the count actually written.
    out.resize(size);
    return out;
}

}  // namespace trelvo
