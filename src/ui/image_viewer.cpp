// The image viewer, shown while viewer.url is set: a toolbar, the image zoomed by the
// wheel and panned by dragging, a right-click copy and "关闭". While the image is missing
// it shows a spinner and keeps asking for the image (after a failure, once a pause is over).
#include "ui/image_viewer.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "ui/frame_update.h"
#include "ui/handoff.h"
#include "ui/panels.h"

namespace trelvo {

namespace {

constexpr float kWindowSide = 700.f;  // width and height while not maximised
constexpr float kMinViewSide = 50.f;
constexpr float kWheelDivisor = 200.f;
constexpr const char* kCopiedText = "图片已复制到剪贴板";
constexpr const char* kCaption = "100% 原图 · 拖动查看 · 滚轮缩放";

// What the content reports; acted on after the window.
struct ViewerFlags {
    bool reset = false;
    bool maximize = false;
    bool close = false;
};

void copy_to_clipboard(QueryApp& app, const std::string& key) {
    app.status = clipboard_status_text(copy_image_to_clipboard(app, key), kCopiedText);
}

void image_viewer_toolbar(QueryApp& app, bool& maximized, float& zoom, ViewerFlags& flags,
                          const std::string& key) {
    const float height = kit::frame_height();
    kit::centered_row(
        "viewer_toolbar",
        [&] {
            kit::row_item(height);
            if (kit::button("zoom_out", "缩小 -").clicked)
                zoom = std::max(zoom * 0.8f, kMinViewerZoom);
            // Shows the zoom between the two buttons: after this frame's "缩小 -", before "放大 +".
            kit::row_label(zoom_label_text(zoom));
            kit::row_item(height);
            if (kit::button("zoom_in", "放大 +").clicked)
                zoom = std::min(zoom * 1.25f, kMaxViewerZoom);
            kit::row_item(height);
            if (kit::button("zoom_reset", "重置 100%").clicked) flags.reset = true;
            kit::row_item(height);
            kit::vertical_separator();
            kit::row_item(height);
            if (kit::button("copy_image", "复制图片").clicked) copy_to_clipboard(app, key);
            kit::row_item(height);
            kit::vertical_separator();
            kit::row_item(height);
            if (kit::button("maximize", maximized ? "还原" : "最大化").clicked)
                flags.maximize = true;
            kit::row_item(height);
            kit::vertical_separator();
            kit::row_label("滚轮缩放 · 拖动查看 · 右键复制");
        },
        height);
}

void image_view(QueryApp& app, const kit::Texture& texture, const std::string& key) {
    const kit::Vec2 free = kit::available_size();
    const kit::Vec2 size(std::max(free.x, kMinViewSide), std::max(free.y, kMinViewSide));
    const kit::Response view = kit::allocate("viewer_view", size);
    const kit::Vec2 shown(static_cast<float>(texture.width) * app.viewer.zoom,
                          static_cast<float>(texture.height) * app.viewer.zoom);
    if (view.dragged) {
        app.viewer.pan.first += view.drag_delta.x;
        app.viewer.pan.second += view.drag_delta.y;
        app.viewer.pan = clamp_pan(app.viewer.pan, shown, view.size());
    }
    if (view.secondary_clicked) copy_to_clipboard(app, key);

    kit::ClipScope clip(kit::painter(), view.min, view.max);
    kit::Painter painter = kit::painter();
    const kit::Vec2 centre(view.center().x + app.viewer.pan.first,
                           view.center().y + app.viewer.pan.second);
    kit::paint_image(painter, texture, kit::Vec2(centre.x - shown.x / 2, centre.y - shown.y / 2),
                     kit::Vec2(centre.x + shown.x / 2, centre.y + shown.y / 2));
    kit::paint_text(painter, kit::Vec2(view.min.x + 6.f, view.min.y + 4.f), kit::Anchor::LeftTop,
                    kCaption, 13.f, kit::rgb(120, 120, 120));
}

void image_viewer_body(QueryApp& app, const std::string& key, ViewerFlags& flags) {
    if (const auto texture = texture_for_url(app, key)) {
        image_viewer_toolbar(app, app.viewer.maximized, app.viewer.zoom, flags, key);
        kit::add_space(4.f);
        // Read whatever the pointer is over: the wheel zooms the image from anywhere.
        if (const float dy = kit::wheel_points(); dy != 0.f) {
            apply_wheel_zoom(app.viewer.zoom, app.viewer.pan, dy);
        }
        image_view(app, *texture, key);
    } else {
        kit::spinner();
        // The opener asked already; this asks again after a failure's pause.
        request_image(app, key, ImageAsk::Repeated);
    }
    kit::separator(6.f);
    if (kit::button("viewer_close", "关闭").clicked) flags.close = true;
}

}  // namespace

std::string zoom_label_text(float zoom) {
    // nearbyint rounds ties to even in the default rounding mode.
    return std::to_string(static_cast<long>(std::nearbyint(zoom * 100.f))) + "%";
}

void apply_wheel_zoom(float& zoom, Pan& pan, float wheel_points) {
    const float old_zoom = zoom;
    const float new_zoom = std::min(
        std::max(old_zoom * (1.f + wheel_points / kWheelDivisor), kMinViewerZoom), kMaxViewerZoom);
    pan.first *= new_zoom / old_zoom;
    pan.second *= new_zoom / old_zoom;
    zoom = new_zoom;
}

Pan clamp_pan(Pan pan, kit::Vec2 image_size, kit::Vec2 view_size) {
    const float limit_x = std::max(image_size.x - view_size.x, 0.f) / 2;
    const float limit_y = std::max(image_size.y - view_size.y, 0.f) / 2;
    return {std::min(std::max(pan.first, -limit_x), limit_x),
            std::min(std::max(pan.second, -limit_y), limit_y)};
}

void image_viewer_window(QueryApp& app) {
    if (!app.viewer.url) return;
    const std::string key = *app.viewer.url;
    bool window_open = true;
    ViewerFlags flags;
    // The toolbar shows these before the wheel and the flags change them.
    const auto shown = std::tuple(app.viewer.zoom, app.viewer.pan, app.viewer.maximized);
    const kit::Vec2 size =
        app.viewer.maximized ? kit::window_area_size() : kit::Vec2(kWindowSide, kWindowSide);
    kit::WindowOptions options;
    options.title = "图片查看";
    options.id_source = "image_viewer:" + key;
    options.open = &window_open;
    options.fixed_size = size;
    kit::keep_next_window_inside(options, size);
    kit::floating_window(options, [&] {
        kit::unscrolled_region("viewer_content", kit::available_size(),
                               [&] { image_viewer_body(app, key, flags); });
    });

    if (flags.close) window_open = false;
    if (flags.maximize) app.viewer.maximized = !app.viewer.maximized;
    if (flags.reset) app.viewer.reset();
    if (!window_open) {
        app.viewer.url.reset();
        app.viewer.reset();
    }
    if (std::tuple(app.viewer.zoom, app.viewer.pan, app.viewer.maximized) != shown)
        kit::request_frame();
}

}  // namespace trelvo
