// The central area: quick navigation, table and text views are not built yet.
#include "ui/panels.h"

namespace trelvo {

void central_panel_forward(QueryApp&) {}

}  // namespace trelvo
