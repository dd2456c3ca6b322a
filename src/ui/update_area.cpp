// The update area: the restart, the last update failure or the update button, then the
// way back to the quick-navigation grid. The header's region runs right to left, so the
// first widget added here sits at the row's right edge.
#include "ui/update_area.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "ui/failure_texts.h"
#include "ui/job_starter.h"
#include "update/replace_script.h"
#include "update/update_failures.h"
#include "update/update_jobs.h"

namespace trelvo {

namespace {

// One download per run: the button shows only while update.available is set, and this
// clears it. `busy` is not looked at: a page job may run at the same time.
void start_update_download(QueryApp& app) {
    PlatformEntry entry = *app.update.entry;
    app.update.available = false;
    app.update.error.reset();
    app.busy = true;
    app.status = "正在下载新版本，文件较大时可能需要数分钟，请稍候…";
    std::string input = entry.url;
    start_app_job(app, JobKind::UpdateDownload, std::move(input),
                  [entry = std::move(entry)](JobHandles h) mutable {
                      update_download_job(std::move(h), std::move(entry));
                  });
}

// On success the replace script waits for this process to end: the window closes after
// this frame and main ends the process with 0. A failure shows where the user looks: the
// status line and, beside the restart button, the update area.
void restart_into_update(QueryApp& app) {
    auto started = app.update.entry
                       ? start_replace_and_restart(app.update.download, *app.update.entry)
                       : std::unexpected(update_failure(UpdateFailure::RestartNoDownload));
    if (!started) {
        app.status = failure_text(UiFailure::Update, started.error());
        app.update.error = std::move(started.error());
        return;
    }
    kit::request_close();
}

constexpr const char* kBackText = "回到导航首页";
constexpr float kTipWidth = 720.f;

// A failure text can be long (the replace failure names two full paths). It takes only the
// room that "回到导航首页" leaves, ending in "…" when cut, with the whole text on hover,
// so it never pushes the buttons of the header out of the window.
void failure_row(const std::string& text) {
    const kit::RichText look =
        kit::RichText(text).as(kit::TextStyle::Small).colored(kit::rgb(217, 48, 37));
    const float room = kit::row_room(kit::row_button_width(kBackText));
    const std::string shown = kit::elide_to_width(text, look.resolved_size(), room);
    kit::RichText label = look;
    label.text = shown;
    kit::row_label(label);
    // The whole text, wrapped so that its paths stay on the screen too.
    const float tip_width = std::min(kTipWidth, kit::window_area_size().x - 40.f);
    if (shown != text) kit::hover_text(kit::wrap_text(text, kit::kBodySize, tip_width));
}

}  // namespace

void update_area(QueryApp& app) {
    if (app.update.ready) {
        if (kit::row_button("restart_update", "重启应用完成更新").clicked) {
            restart_into_update(app);
        }
        // Only a failed restart sets the error while the download is ready.
        if (app.update.error) failure_row(failure_text(UiFailure::Update, *app.update.error));
    } else if (app.update.error) {
        failure_row(failure_text(UiFailure::Update, *app.update.error));
    } else if (app.update.available && app.update.entry) {
        const kit::Response update = kit::row_button("update_now", "立即更新");
        kit::hover_text("下载最新版本并重启");
        if (update.clicked) start_update_download(app);
    }
    if (kit::row_button("back_to_navigation", kBackText).clicked) {
        app.view_mode = ViewMode::Navigation;
        app.current_page.reset();
    }
}

}  // namespace trelvo
