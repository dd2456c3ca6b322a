// The text view: for now one plain label per line.
#include "ui/central_views.h"

namespace trelvo {

void text_and_image_body(QueryApp&, bool show_text, const std::vector<TextViewLine>& lines,
                         std::string_view, bool, std::optional<size_t>, const std::vector<int32_t>&,
                         const Palette&, bool, const std::vector<std::string>&) {
    if (!show_text) return;
    for (const TextViewLine& line : lines) kit::label(line.text);
}

}  // namespace trelvo
