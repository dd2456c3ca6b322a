#pragma once
// The image viewer's arithmetic, apart from the window so it can be checked alone.

#include <string>
#include <utility>

#include "ui/kit/kit.h"

namespace trelvo {

using Pan = std::pair<float, float>;

inline constexpr float kMinViewerZoom = 0.2f;
inline constexpr float kMaxViewerZoom = 10.f;

// "{zoom × 100, nearest whole number, ties to even}%".
std::string zoom_label_text(float zoom);

// A frame's wheel zoom: the zoom times (1 + dy ÷ 200), kept within the bounds; the pan
// scaled by the same ratio so the point at the view's centre stays put.
void apply_wheel_zoom(float& zoom, Pan& pan, float wheel_points);

// Keeps the image's edges from leaving the view while dragging: each axis within
// ±max(image − view, 0) ÷ 2; an image smaller than the view stays centred.
Pan clamp_pan(Pan pan, kit::Vec2 image_size, kit::Vec2 view_size);

}  // namespace trelvo
