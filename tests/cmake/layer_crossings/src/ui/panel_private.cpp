// Panels reach the kit through kit.h, not through its ImGui side.
#include "ui/kit/kit_imgui.h"
