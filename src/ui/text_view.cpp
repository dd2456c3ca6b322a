// The text view: coloured lines with their hit backgrounds, then the page's image list.
// Every line is laid out (the area's height and the scroll to the current hit need it) but
// only lines the area shows are painted; heights come from the page's height cache.
#include <string>

#include "ui/central_views.h"
#include "ui/frame_update.h"
#include "ui/handoff.h"
#include "ui/quote_text.h"
#include "ui/view_layout.h"

namespace trelvo {

namespace {

constexpr kit::Color kHitBackground = kit::rgb(255, 236, 139);
constexpr kit::Color kCurrentBackground = kit::rgb(255, 214, 102);
constexpr kit::Color kNotFoundColor = kit::rgb(150, 150, 150);
constexpr float kNotFoundSize = 14.f;
constexpr float kImageMargin = 20.f;  // taken off the region's width
constexpr float kGap = 8.f;

// Palette index of a source line: negative entries (blank lines) and lines past the list
// take the first colour.
size_t color_index(const std::vector<int32_t>& line_colors, size_t source_index) {
    if (source_index >= line_colors.size()) return 0;
    const int32_t value = line_colors[source_index];
    return value < 0 ? 0 : static_cast<size_t>(value % 3);
}

void text_lines(QueryApp& app, const std::vector<TextViewLine>& lines, std::string_view query,
                std::optional<size_t> current_hit, const std::vector<int32_t>& line_colors,
                const Palette& palette, bool scroll_now) {
    const float width = kit::available_width();
    const kit::Vec2 start = kit::cursor_screen_pos();
    const float spacing = kit::item_spacing_y();
    kit::Vec2 visible_min, visible_max;
    kit::visible_rect(&visible_min, &visible_max);
    const std::vector<float> heights = text_line_heights(app, lines, width);

    // Lines off screen are taken as one block per run, which lays out exactly as one item
    // per line would: the gaps inside the run become part of the block.
    float skipped = -1.f;
    auto flush = [&] {
        if (skipped >= 0.f) kit::reserve(kit::Vec2(1.f, skipped));
        skipped = -1.f;
    };
    kit::Painter painter = kit::painter();
    float y = start.y;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextViewLine& line = lines[i];
        const float height = heights[i];
        const bool current = current_hit && *current_hit == line.position;
        if (y + height >= visible_min.y && y <= visible_max.y) {
            flush();
            const bool hit = !query.empty() && contains_ignore_case(line.text, query);
            std::optional<kit::Color> background;
            if (current) {
                background = kCurrentBackground;
            } else if (hit) {
                background = kHitBackground;
            }
            kit::paint_wrapped_text(painter, kit::Vec2(start.x, y), line.text, kViewTextSize, width,
                                    palette[color_index(line_colors, line.source_index)],
                                    background);
            kit::reserve(kit::Vec2(width, height));
        } else {
            skipped = skipped < 0.f ? height : skipped + spacing + height;
        }
        if (scroll_now && current) {
            kit::scroll_to_rect_centered(kit::Vec2(start.x, y),
                                         kit::Vec2(start.x + width, y + height));
        }
        y += height + spacing;
    }
    flush();
}

void image_list(QueryApp& app, const std::vector<std::string>& image_urls) {
    for (size_t i = 0; i < image_urls.size(); ++i) {
        const std::string& url = image_urls[i];
        kit::IdScope scope(i);
        const std::optional<kit::Texture> texture = texture_for_url(app, url);
        if (!texture) {
            if (kit::button("load_image", "加载图片").clicked) request_image(app, url);
            kit::add_space(kGap);
            continue;
        }
        const float width = kit::available_width() - kImageMargin;
        const float height = texture->width == 0 ? 0.f
                                                 : width * static_cast<float>(texture->height) /
                                                       static_cast<float>(texture->width);
        const kit::Response image = kit::allocate("image", kit::Vec2(width, height));
        kit::paint_image(kit::painter(), *texture, image.min, image.max);
        if (image.clicked) {
            app.viewer_url = url;
            app.viewer_open = true;
            app.viewer_zoom = 1.f;
            app.viewer_pan = {0.f, 0.f};
        }
        if (image.secondary_clicked) {
            app.status =
                clipboard_status_text(copy_image_to_clipboard(app, url), "图片已复制到剪贴板");
        }
        kit::add_space(kGap);
    }
}

}  // namespace

void text_and_image_body(QueryApp& app, bool show_text, const std::vector<TextViewLine>& lines,
                         std::string_view query, bool filter_hits_only,
                         std::optional<size_t> current_hit, const std::vector<int32_t>& line_colors,
                         const Palette& palette, bool scroll_now,
                         const std::vector<std::string>& image_urls) {
    if (!show_text) {
        if (image_urls.empty()) {
            kit::label("该品类暂无内容");
        } else {
            image_list(app, image_urls);
        }
        return;
    }
    if (lines.empty()) {
        if (!query.empty() && filter_hits_only) {
            const std::string message = "未找到包含「" + std::string(query) + "」的文字";
            kit::label(kit::RichText(message).sized(kNotFoundSize).colored(kNotFoundColor));
        }
    } else {
        text_lines(app, lines, query, current_hit, line_colors, palette, scroll_now);
    }
    if (!image_urls.empty()) {
        kit::add_space(kGap);
        image_list(app, image_urls);
    }
}

}  // namespace trelvo
