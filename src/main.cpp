// Program entry: the window options, the run loop and the exit codes.
//   0   the window was closed (also by the restart into an update, whose script waits for
//       the process to end)
//   1   the run loop cannot start ("Error: ..." on stderr)
//   101 the program stopped on the UI thread (start-up failure, an escaped exception)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iomanip>
#include <memory>
#include <optional>
#include <string>

#include "common/site_config.h"
#include "platform/image_codec.h"
#include "ui/desktop_services.h"
#include "ui/embedded_resources.h"
#include "ui/frame_update.h"
#include "ui/handoff.h"
#include "ui/kit/native_runner.h"
#include "ui/startup.h"
#include "update/replace_script.h"

namespace {

[[noreturn]] void stop_program(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // Running jobs are not waited for; nothing is torn down under them.
    std::_Exit(101);
}

class QueryAppRunner final : public trelvo::kit::App {
  public:
    explicit QueryAppRunner(std::unique_ptr<trelvo::QueryApp> app) : app_(std::move(app)) {}
    void update() override { trelvo::update_frame(*app_); }

  private:
    std::unique_ptr<trelvo::QueryApp> app_;
};

// `replace_failure`: the text a failed replace left for the update area (see
// replace_failure_from_arguments), or nothing.
int program_main(std::optional<std::string> replace_failure) {
    // The font files load while the window and its GL context are made.
    trelvo::kit::preload_fonts();
    trelvo::kit::NativeOptions options;
    options.title = "鹭汀商行快速查询系统";
    options.inner_width = 1400;
    options.inner_height = 900;
    // An icon that does not decode leaves the window system's default, silently.
    if (auto icon = trelvo::decode_image(trelvo::window_icon_ico())) options.icon = *icon;

    auto services = std::make_shared<trelvo::DesktopServices>();
    options.open_link = [services](const trelvo::kit::OpenUrlRequest& link) {
        // A refused or failed hand-off shows nothing.
        trelvo::open_url(*services, link.url);
    };
#ifdef TRELVO_SITE_FROM_ENVIRONMENT
    // The sample build only, which takes its site from the environment anyway: start-up
    // measurements write the time the first frame was on screen to the file named by
    // TRELVO_FIRST_FRAME_FILE (seconds since the epoch). The real program reads no
    // environment of its own.
    if (const char* path = std::getenv("TRELVO_FIRST_FRAME_FILE"); path && *path) {
        options.first_frame_drawn = [file = std::string(path)] {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::ofstream(file) << std::fixed << std::setprecision(6)
                                << std::chrono::duration<double>(now).count() << "\n";
        };
    }
#endif
    auto app_creator = [services, replace_failure]() -> std::unique_ptr<trelvo::kit::App> {
        auto app = trelvo::query_app_new(trelvo::built_in_site_config(), services, replace_failure);
        if (!app) stop_program(app.error());
        return std::make_unique<QueryAppRunner>(std::move(*app));
    };

    auto outcome = trelvo::kit::run_native("trelvo-quick-query", options, app_creator);
    if (!outcome) {
        std::fprintf(stderr, "Error: %s\n", outcome.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int code = 0;
    try {
        // The one command line the program knows: the replace script's report that it
        // could not put the new build in place.
        code = program_main(trelvo::replace_failure_from_arguments(argc, argv));
    } catch (const std::exception& e) {
        stop_program(std::string("the program stopped: ") + e.what());
    } catch (...) {
        stop_program("the program stopped on an unknown exception");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Background jobs may still run; the process ends with them.
    std::_Exit(code);
}
