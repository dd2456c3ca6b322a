// The status bar. For now the status line and the spinner while busy; the page summary
// and the browser button are not built yet.
#include "ui/kit/kit.h"
#include "ui/panels.h"

namespace trelvo {

void page_status_row_wrapper(QueryApp& app) {
    kit::label(app.status);
    if (app.busy) {
        kit::same_line();
        kit::spinner();
    }
}

}  // namespace trelvo
