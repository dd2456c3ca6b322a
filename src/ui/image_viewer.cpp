// The image viewer window is not built yet.
#include "ui/panels.h"

namespace trelvo {

void image_viewer_window(QueryApp&) {}

}  // namespace trelvo
