#pragma once
// Colours more than one panel paints with.

#include "ui/kit/kit.h"

namespace trelvo {

// The accent of what the pointer is over: a category card's outline and text, a grid
// tile's fill and outline, a table row's outline.
inline constexpr kit::Color kHoverAccent = kit::rgb(64, 158, 255);

}  // namespace trelvo
