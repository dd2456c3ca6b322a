// Panels speak the kit, not ImGui (the toolkit rule).
#include <imgui.h>

#include "query_app.h"
