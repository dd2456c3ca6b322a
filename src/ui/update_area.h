#pragma once
// The update area at the right end of the header row. UI thread only.

#include "ui/query_app.h"

namespace trelvo {

// Restart, last failure, or the update button (the first that applies), then
// "回到导航首页"; added right to left inside the header's region.
void update_area(QueryApp& app);

}  // namespace trelvo
