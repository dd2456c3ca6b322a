// Scaling filters along both axes; whichever it does first, the picture is the same.
#include <gtest/gtest.h>

#include <cstdlib>

#include "image_builders.h"
#include "platform/image_codec.h"

namespace trelvo::test {
namespace {

DecodedImage transposed(const DecodedImage& image) {
    DecodedImage out{image.height, image.width, std::vector<uint8_t>(image.rgba.size())};
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                out.rgba[(size_t{x} * image.height + y) * 4 + c] =
                    image.rgba[(size_t{y} * image.width + x) * 4 + c];
            }
        }
    }
    return out;
}

TEST(ResizeImage, TallPictureScalesDownFirstWithTheSameResult) {
    // Busy colour and alpha, so that any mix-up of rows and columns shows.
    DecodedImage tall = flat_image(7, 300, {0, 0, 0, 0});
    for (size_t i = 0; i < tall.rgba.size(); ++i) tall.rgba[i] = static_cast<uint8_t>(i * 53 % 251);
    // 7 x 300 to 20 x 5 shrinks the rows first; the transposed picture goes across first.
    const DecodedImage direct = resize_image(tall, 20, 5);
    const DecodedImage via_other_order = transposed(resize_image(transposed(tall), 5, 20));
    ASSERT_EQ(direct.rgba.size(), via_other_order.rgba.size());
    for (size_t i = 0; i < direct.rgba.size(); ++i) {
        EXPECT_LE(std::abs(int{direct.rgba[i]} - int{via_other_order.rgba[i]}), 1) << i;
    }
}

}  // namespace
}  // namespace trelvo::test
