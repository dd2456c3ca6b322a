// The left panel. For now a plain button per configured category; the cards, icons and
// the other-quotes list are not built yet.
#include "ui/frame_update.h"
#include "ui/kit/kit.h"
#include "ui/panels.h"

namespace trelvo {

void left_panel_scroll(QueryApp& app) {
    kit::vertical_scroll_area("left_panel_scroll", 0.f, [&] {
        for (size_t i = 0; i < app.categories.size(); ++i) {
            kit::IdScope scope(i);
            if (kit::button("category_card", app.categories[i].name).clicked) {
                start_category_fetch(app, i);
            }
        }
    });
}

std::string_view category_icon(std::string_view name) {
    if (name.find("手机") != std::string_view::npos) return "📱";
    if (name.find("化妆") != std::string_view::npos) return "💄";
    if (name.find("台式") != std::string_view::npos) return "🖥";
    if (name.find("显示器") != std::string_view::npos) return "🖥";
    if (name.find("港行") != std::string_view::npos) return "🌏";
    return "💻";
}

}  // namespace trelvo
