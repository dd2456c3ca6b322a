#pragma once
// The system clipboard's image side: a PNG handed to xclip (X11) or wl-copy (Wayland),
// started without a shell. Text goes through the window's own clipboard (GLFW).

#include <optional>
#include <string>

#include "common/records.h"

namespace trelvo::clipboard {

// Puts the image on the clipboard; the clipboard facility's error text on failure.
std::optional<std::string> set_image(const DecodedImage& image);

}  // namespace trelvo::clipboard
