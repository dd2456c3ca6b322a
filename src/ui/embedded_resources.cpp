/*
 * Wraps the two arrays that the generated C sources link in, the window icon and the QR picture,
 * as read-only byte spans; each span's length comes from the array's companion size symbol, and
 * nothing is copied.
 */
#include "ui/embedded_resources.h"

// Generated from resources/ at build time (C sources).
extern "C" {
extern const unsigned char embedded_app_icon_ico[];
extern const unsigned long embedded_app_icon_ico_size;
extern const unsigned char embedded_miniprogram_qr_jpg[];
extern const unsigned long embedded_miniprogram_qr_jpg_size;
}

namespace trelvo {

std::span<const uint8_t> window_icon_ico() {
    return {embedded_app_icon_ico, embedded_app_icon_ico_size};
}

std::span<const uint8_t> miniprogram_qr_jpeg() {
    return {embedded_miniprogram_qr_jpg, embedded_miniprogram_qr_jpg_size};
}

}  // namespace trelvo
