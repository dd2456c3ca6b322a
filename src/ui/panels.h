#pragma once
// The contents of the four panels and the windows, as the frame update calls them.
// One file per panel or window. The rule: every entry point the frame update calls is
// declared here; a panel's own header (left_panel.h, header.h, search.h, ...) declares
// only the other pieces that other files or tests use.

#include "ui/query_app.h"

namespace trelvo {

// header.cpp: the header row and contacts in the top panel.
void header_contact_panel(QueryApp& app);
// header.cpp: the floating QR pictures while a QR button is hovered.
void qr_hover_previews(QueryApp& app);
// left_panel.cpp: the category and other-quotes list.
void left_panel_scroll(QueryApp& app);
// status_bar.cpp: page summary, status line and spinner.
void page_status_row(QueryApp& app);
// central_layout.cpp: quick navigation, table or text view.
void central_content(QueryApp& app);
// verify_window.cpp: shown while verify.url is set.
void verification_window(QueryApp& app);
// image_viewer.cpp: shown while viewer.url is set.
void image_viewer_window(QueryApp& app);

}  // namespace trelvo
