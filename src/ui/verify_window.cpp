// The verification window is not built yet.
#include "ui/panels.h"

namespace trelvo {

void verification_window(QueryApp&) {}

}  // namespace trelvo
