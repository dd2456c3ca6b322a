// An image download's bytes, decoded and then scaled as the QR image and icons are.
#include <cstdint>
#include <span>

#include "platform/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A renderer with large textures (32,768 a side), so the decoders' own guards stay in
    // reach beyond the default limit.
    static const bool large_textures = (trelvo::set_image_side_limit(32768), true);
    (void)large_textures;
    auto image = trelvo::decode_image(std::span<const uint8_t>(data, size));
    if (!image) return 0;
    // Scaling costs with the source size; the program scales small pictures to icons and
    // the 100 x 100 QR image.
    const uint64_t pixels = uint64_t{image->width} * image->height;
    if (pixels <= 4'000'000) trelvo::resize_image(*image, 100, 100);
    if (pixels <= 1'000'000) {
        trelvo::resize_image(*image, image->width % 97 + 1, image->height % 89 + 1);
    }
    return 0;
}
