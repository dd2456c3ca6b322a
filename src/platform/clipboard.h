#pragma once
// The system clipboard. Text goes through the window system (GLFW, which serves the
// CLIPBOARD selection as UTF-8 while the program runs its event loop); images are PNG
// handed to xclip (X11) or wl-copy (Wayland), started without a shell. On Windows both go
// through the Win32 clipboard.

#include <expected>
#include <string>

#include "common/records.h"

namespace trelvo::clipboard {

// Puts UTF-8 text on the clipboard; the window system's error text on failure (no window
// system: nothing was put there). Call on the UI thread, after the window system is set up.
std::expected<void, std::string> set_text(const std::string& text);

// Puts the image on the clipboard; the clipboard facility's error text on failure.
std::expected<void, std::string> set_image(const DecodedImage& image);

}  // namespace trelvo::clipboard
