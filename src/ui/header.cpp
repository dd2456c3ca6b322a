// The header row. Its contents (company, contacts, update area) are not built yet; the
// top panel keeps its place.
#include "ui/panels.h"

namespace trelvo {

void top_panel_wrapper(QueryApp&) {}

void qr_hover_previews(QueryApp&) {}

}  // namespace trelvo
