#pragma once
// Files compiled into the program from resources/.

#include <cstdint>
#include <span>

namespace trelvo {

// The window icon: one 32 x 32 ICO image at 32 bits per pixel.
std::span<const uint8_t> window_icon_ico();
// The mini-program QR picture: a 430 x 430 baseline JPEG.
std::span<const uint8_t> miniprogram_qr_jpeg();

}  // namespace trelvo
