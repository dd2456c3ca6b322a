// A day of use, run by hand under X (bench/day_of_use.sh starts Xvfb and the floor too):
// the program, against a local site of its own, is clicked through 40 distinct quote pages
// (200 lines, about 50 new Chinese characters and 3 small pictures each), then shown a page
// of 3,000 distinct characters, scrolled with the wheel and left idle. Clicks and the wheel
// go through xdotool, as a user's would. Prints resident memory after start-up and every 10
// pages (the pictures and textures the program keeps counted apart), the largest font
// atlas, the time from the click to the 3,000-character page on screen, frames per wheel
// notch and idle CPU. After the 40 pages it types into the search box: an ASCII letter, a
// Chinese character no page had, and a Chinese character of the page on show, each from the
// key to the first whole frame that shows it (the medians are what the targets compare).
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "platform/png_encode.h"
#include "ui/desktop_services.h"
#include "ui/frame_update.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_state.h"
#include "ui/kit/kit_testing.h"
#include "ui/kit/native_runner.h"
#include "ui/startup.h"
#include "window_measures.h"

namespace trelvo::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPages = 40;
constexpr int kLinesPerPage = 200;
constexpr int kNewCharsPerPage = 50;
constexpr int kImagesPerPage = 3;
constexpr int kBigPageChars = 3000;

// [SECTION] The local site

// Characters in order from `first`, `count` of them.
std::string run_of(char32_t first, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) append_utf8(out, first + static_cast<char32_t>(i));
    return out;
}

std::string article(const std::string& title, const std::string& lines_html,
                    const std::string& images_html) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body><article><h1 class=\"entry-title\">" + title +
           "</h1><div class=\"entry-content\">\n" + lines_html + images_html +
           "</div></article></body></html>";
}

// Page `n`: 200 quote lines whose words draw on a common stock and on 50 characters no
// earlier page had, then the picture marker and three pictures of its own.
std::string day_page(int n) {
    const std::string common = "现货订货低价含票新到主推清仓下午调价七天到货";
    const std::string fresh =
        run_of(U'\u4E00' + static_cast<char32_t>(n * kNewCharsPerPage), kNewCharsPerPage);
    std::vector<std::string> fresh_chars;
    for (size_t pos = 0; pos < fresh.size(); pos += 3) fresh_chars.push_back(fresh.substr(pos, 3));
    std::string lines;
    for (int i = 0; i < kLinesPerPage; ++i) {
        const std::string word = fresh_chars[static_cast<size_t>(i) % fresh_chars.size()] +
                                 fresh_chars[static_cast<size_t>(i * 7 + 3) % fresh_chars.size()];
        lines += "<p>型号" + std::to_string(n) + "-" + std::to_string(i) + " " + word +
                 " 丨 U7-155H/32G/1T/2.8K ￥" + std::to_string(3000 + i * 17 + n) + " " +
                 common.substr(static_cast<size_t>(i % 8) * 6, 6) + "</p>\n";
    }
    std::string images = "<p>=== 到货实拍 ===</p>\n";
    for (int k = 0; k < kImagesPerPage; ++k) {
        images += "<p><img src=\"/pictures/" + std::to_string(n) + "_" + std::to_string(k) +
                  ".png\"></p>\n";
    }
    return article("日报价 " + std::to_string(n), lines, images);
}

// 3,000 distinct characters no earlier page drew, 30 to a line, no pictures.
std::string big_page() {
    const std::string chars = run_of(U'\u6A00', kBigPageChars);
    std::string lines;
    for (size_t pos = 0, i = 0; pos < chars.size(); pos += 90, ++i) {
        lines += "<p>大页" + std::to_string(i) + " " + chars.substr(pos, 90) + " 丨 配置 ￥" +
                 std::to_string(1000 + i) + "</p>\n";
    }
    return article("三千字", lines, "");
}

std::vector<uint8_t> picture(int seed) {
    DecodedImage image{160, 120, {}};
    image.rgba.resize(size_t{image.width} * image.height * 4);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            uint8_t* p = &image.rgba[(size_t{y} * image.width + x) * 4];
            p[0] = static_cast<uint8_t>(x + seed * 13);
            p[1] = static_cast<uint8_t>(y + seed * 7);
            p[2] = static_cast<uint8_t>(seed * 31);
            p[3] = 255;
        }
    }
    return encode_png(image).value_or(std::vector<uint8_t>{});
}

class Site {
  public:
    Site() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.path.starts_with("/pictures/")) {
                const auto png = picture(std::atoi(req.path.c_str() + 10));
                res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
                return;
            }
            if (req.path.starts_with("/images/")) {  // the header's QR picture
                const auto png = picture(0);
                res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
                return;
            }
            // Every category page request gets the next page of the day.
            if (req.path.find("-sz") != std::string::npos ||
                req.path.find("-dh") != std::string::npos || req.path == "/lenovo-desktop" ||
                req.path == "/huawei" || req.path == "/asus" || req.path.starts_with("/htmls/")) {
                std::lock_guard lock(mutex_);
                res.set_content(big_next_ ? big_page() : day_page(next_page_++),
                                "text/html; charset=utf-8");
                big_next_ = false;
                return;
            }
            res.status = 404;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Site() {
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void serve_big_page_next() {
        std::lock_guard lock(mutex_);
        big_next_ = true;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    int next_page_ = 0;
    bool big_next_ = false;
};

// [SECTION] The program, watched frame by frame

struct Watch {
    std::mutex mutex;
    uint64_t page_serial = 0;
    bool busy = false;
    size_t images = 0;
    double image_mb = 0.0;                                         // decoded pictures kept
    double texture_mb = 0.0;                                       // their textures
    std::optional<Clock::time_point> complete_at;                  // first whole frame of the page
    std::vector<std::pair<std::string, ImVec2>> category_buttons;  // label, centre
    kit::AtlasStats atlas;
    std::string sizes;                              // glyphs per baked size
    std::optional<ImVec2> search_box;               // centre of the search box
    std::string search_text;                        // what the box holds
    bool search_whole = false;                      // a frame drew that text whole
    std::optional<Clock::time_point> search_shown;  // that frame went on screen
    std::optional<Clock::time_point> char_at;       // the last character reached the window
};

// The time each typed character reaches the window, taken in GLFW's character callback
// ahead of the program's own, so that starting xdotool is not counted.
Watch* char_watch = nullptr;
GLFWcharfun program_char_callback = nullptr;

void on_char(GLFWwindow* window, unsigned int c) {
    {
        std::lock_guard lock(char_watch->mutex);
        char_watch->char_at = Clock::now();
    }
    if (program_char_callback) program_char_callback(window, c);
}

class BenchApp final : public kit::App {
  public:
    BenchApp(std::unique_ptr<QueryApp> app, Watch& watch, std::atomic<long>& frames,
             std::atomic<bool>& quit)
        : app_(std::move(app)), watch_(watch), frames_(frames), quit_(quit) {
        kit::set_item_recording(true);
        char_watch = &watch_;
        program_char_callback = glfwSetCharCallback(glfwGetCurrentContext(), on_char);
    }
    void update() override {
        update_frame(*app_);
        ++frames_;
        std::lock_guard lock(watch_.mutex);
        if (watch_.category_buttons.empty()) {
            for (const auto& item : kit::recorded_items()) {
                for (const Category& category : app_->categories) {
                    if (item.label.find(category.name) != std::string::npos && item.min.x < 300) {
                        watch_.category_buttons.emplace_back(
                            category.name,
                            ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2));
                    }
                }
            }
        }
        for (const auto& item : kit::recorded_items()) {
            if (item.id == "search_box") {
                watch_.search_box =
                    ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2);
            }
        }
        if (!watch_.category_buttons.empty() && watch_.search_box) kit::set_item_recording(false);
        if (app_->search.text != watch_.search_text) {
            watch_.search_text = app_->search.text;
            watch_.search_whole = false;
            watch_.search_shown.reset();
        }
        // Whole: every character of the box has its glyph at the box's size.
        if (!watch_.search_whole && kit::frame_complete()) {
            bool whole = true;
            for (size_t pos = 0, len = 0; pos < watch_.search_text.size(); pos += len) {
                whole =
                    whole && kit::atlas_has_glyph(decode_utf8_at(watch_.search_text, pos, &len));
            }
            watch_.search_whole = whole;
        }
        if (app_->page_serial != watch_.page_serial) {
            watch_.page_serial = app_->page_serial;
            watch_.complete_at.reset();
        }
        if (!watch_.complete_at && app_->page_serial > 0 && kit::frame_complete()) {
            watch_.complete_at = Clock::now();
        }
        watch_.busy = app_->busy;
        watch_.images = app_->images.size();
        size_t image_bytes = 0, texture_bytes = 0;
        for (const auto& [url, image] : app_->images) image_bytes += image.rgba.size();
        for (const auto& [url, texture] : app_->textures) {
            texture_bytes += size_t{texture.width} * texture.height * 4;
        }
        watch_.image_mb = static_cast<double>(image_bytes) / (1024.0 * 1024.0);
        watch_.texture_mb = static_cast<double>(texture_bytes) / (1024.0 * 1024.0);
        watch_.atlas = kit::atlas_stats();
        watch_.sizes.clear();
        for (const auto& [size, glyphs] : kit::detail::state().fonts.at) {
            char entry[32];
            std::snprintf(entry, sizeof entry, " %d:%zu", static_cast<int>(size),
                          glyphs.built.count());
            watch_.sizes += entry;
        }
        if (quit_) glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
    }
    QueryApp& app() { return *app_; }

  private:
    std::unique_ptr<QueryApp> app_;
    Watch& watch_;
    std::atomic<long>& frames_;
    std::atomic<bool>& quit_;
};

// [SECTION] The day

template <class F>
auto read(Watch& watch, F&& f) {
    std::lock_guard lock(watch.mutex);
    return f(watch);
}

bool wait_for(Watch& watch, const std::function<bool(Watch&)>& done, int limit_ms = 30000) {
    for (int waited = 0; waited < limit_ms; waited += 10) {
        if (read(watch, done)) return true;
        sleep_ms(10);
    }
    return false;
}

void click_at(ImVec2 pos) {
    xdotool("mousemove " + std::to_string(static_cast<int>(pos.x)) + " " +
            std::to_string(static_cast<int>(pos.y)) + " click 1");
}

void clear_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

void memory_line(const char* when, Watch& watch) {
    const auto [images, image_mb, texture_mb] =
        read(watch, [](Watch& w) { return std::tuple(w.images, w.image_mb, w.texture_mb); });
    std::printf(
        "%-16s RSS %6.1f MB (files mapped %5.1f MB)   pictures kept: %3zu, decoded %4.1f MB "
        "+ textures %4.1f MB\n",
        when, rss_mb(), status_mb("RssFile"), images, image_mb, texture_mb);
    std::fflush(stdout);
}

// [SECTION] Typing into the search box

constexpr int kTypingTries = 32;

struct Spread {
    double median = 0.0, low = 0.0, high = 0.0;  // milliseconds
};

Spread spread_of(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    return Spread{ms[ms.size() / 2], ms.front(), ms.back()};
}

// Types the character `text` into the focused search box and gives the time from its
// arrival to the first whole frame showing it; then takes it out again. The character is
// given a key of its own beforehand: xdotool's own remapping races the window's reading.
std::optional<double> type_one(Watch& watch, const std::atomic<long>& frames,
                               const std::string& text) {
    size_t len = 0;
    const char32_t c = decode_utf8_at(text, 0, &len);
    char keysym[16];
    std::snprintf(keysym, sizeof keysym, "U%04X", static_cast<unsigned>(c));
    if (std::system(("xmodmap -e 'keycode 250 = " + std::string(keysym) + "'").c_str()) != 0)
        std::fprintf(stderr, "xmodmap failed\n");
    wait_idle(frames, 100);
    read(watch, [](Watch& w) { return w.char_at.reset(); });
    xdotool("key " + std::string(keysym));
    const bool shown = wait_for(
        watch, [&](Watch& w) { return w.search_text == text && w.search_shown.has_value(); }, 5000);
    const auto [typed, at] =
        read(watch, [](Watch& w) { return std::pair(w.char_at, w.search_shown); });
    xdotool("key BackSpace");
    wait_for(
        watch, [](Watch& w) { return w.search_text.empty() && w.search_shown.has_value(); }, 5000);
    wait_idle(frames, 100);
    if (!shown || !typed || !at) return std::nullopt;
    return std::chrono::duration<double, std::milli>(*at - *typed).count();
}

struct TypingFigures {
    Spread ascii, fresh, on_page;
};

TypingFigures type_into_search(Watch& watch, const std::atomic<long>& frames) {
    const auto box = read(watch, [](Watch& w) { return w.search_box; });
    if (!box) {
        std::fprintf(stderr, "no search box found\n");
        return {};
    }
    click_at(*box);
    wait_idle(frames, 300);
    // Characters of the page on show, and characters far from every page of the day.
    const std::string on_page =
        run_of(U'\u4E00' + static_cast<char32_t>((kPages - 1) * kNewCharsPerPage), kTypingTries);
    const std::string fresh = run_of(U'\u8000', kTypingTries);
    std::vector<double> ascii_ms, fresh_ms, on_page_ms;
    for (int i = 0; i < kTypingTries; ++i) {
        const auto at = static_cast<size_t>(i) * 3;
        // Interleaved, so that a slow moment of the machine falls on all three alike.
        if (auto ms = type_one(watch, frames, std::string(1, static_cast<char>('a' + i % 26))))
            ascii_ms.push_back(*ms);
        if (auto ms = type_one(watch, frames, fresh.substr(at, 3))) fresh_ms.push_back(*ms);
        if (auto ms = type_one(watch, frames, on_page.substr(at, 3))) on_page_ms.push_back(*ms);
    }
    if (fresh_ms.size() < kTypingTries || on_page_ms.size() < kTypingTries ||
        ascii_ms.size() < kTypingTries) {
        std::fprintf(stderr, "some typed characters never showed (%zu, %zu, %zu of %d)\n",
                     ascii_ms.size(), fresh_ms.size(), on_page_ms.size(), kTypingTries);
    }
    return TypingFigures{spread_of(ascii_ms), spread_of(fresh_ms), spread_of(on_page_ms)};
}

void day(Site& site, Watch& watch, std::atomic<long>& frames, std::atomic<bool>& quit,
         const std::filesystem::path& cache_folder) {
    wait_for(watch, [](Watch& w) { return !w.category_buttons.empty(); });
    wait_idle(frames, 1000);
    const double start_rss = rss_mb();
    memory_line("after start-up", watch);
    const auto buttons = read(watch, [](Watch& w) { return w.category_buttons; });
    // The eight text categories of the second site (the first shows pictures only, the
    // last lives on the quote site).
    std::vector<ImVec2> targets;
    for (size_t i = 1; i < buttons.size() && targets.size() < 8; ++i) {
        targets.push_back(buttons[i].second);
    }
    if (targets.empty()) {
        std::fprintf(stderr, "no category buttons found\n");
        quit = true;
        kit::wake_run_loop();
        return;
    }

    auto show_page = [&](ImVec2 target) -> std::optional<double> {
        // The hour of the cache has passed: every click fetches anew.
        clear_folder(cache_folder);
        const uint64_t before = read(watch, [](Watch& w) { return w.page_serial; });
        const auto clicked = Clock::now();
        click_at(target);
        if (!wait_for(watch, [&](Watch& w) {
                return w.page_serial != before && !w.busy && w.complete_at.has_value();
            })) {
            return std::nullopt;
        }
        const auto shown = *read(watch, [](Watch& w) { return w.complete_at; });
        return std::chrono::duration<double>(shown - clicked).count();
    };

    double page_seconds_max = 0.0;
    for (int page = 0; page < kPages; ++page) {
        const auto seconds = show_page(targets[static_cast<size_t>(page) % targets.size()]);
        if (!seconds) {
            std::fprintf(stderr, "page %d never showed\n", page + 1);
            break;
        }
        page_seconds_max = std::max(page_seconds_max, *seconds);
        // Its pictures arrive and are drawn.
        wait_for(
            watch,
            [&](Watch& w) { return w.images >= static_cast<size_t>((page + 1) * kImagesPerPage); },
            10000);
        wait_idle(frames, 300);
        if ((page + 1) % 10 == 0) {
            const std::string when = "after " + std::to_string(page + 1) + " pages";
            memory_line(when.c_str(), watch);
        }
    }
    const double end_rss = rss_mb();
    const TypingFigures typing = type_into_search(watch, frames);
    const auto kept = read(watch, [](Watch& w) { return w.image_mb + w.texture_mb; });

    site.serve_big_page_next();
    const auto big = show_page(targets[0]);
    wait_idle(frames, 500);
    const auto atlas = read(watch, [](Watch& w) { return w.atlas; });
    const auto sizes = read(watch, [](Watch& w) { return w.sizes; });

    const ScrollFigures scroll = measure_scroll(frames, 800, 450);
    const double idle = idle_cpu(frames);

    std::printf("RSS growth over %d pages: %.1f MB (%.1f MB of it pictures and textures kept)\n",
                kPages, end_rss - start_rss, kept);
    std::printf("slowest of the %d pages, click to shown: %.3f s\n", kPages, page_seconds_max);
    if (big)
        std::printf("3,000-character page, click to shown: %.3f s\n", *big);
    else
        std::printf("3,000-character page never showed\n");
    std::printf(
        "largest atlas: %d x %d (now %d x %d, %d glyphs); %d rebuilds, %.3f s in all, "
        "%d compactions, %d additions in place\n",
        atlas.largest_width, atlas.largest_height, atlas.width, atlas.height, atlas.glyphs,
        atlas.rebuilds, atlas.total_rebuild_seconds, atlas.compactions, atlas.additions);
    std::printf("glyphs per baked size:%s\n", sizes.c_str());
    std::printf(
        "keystroke to frame after %d pages, median (min-max) of %d: ASCII letter %.1f ms "
        "(%.1f-%.1f), new Chinese character %.1f ms (%.1f-%.1f), character on the page %.1f "
        "ms (%.1f-%.1f)\n",
        kPages, kTypingTries, typing.ascii.median, typing.ascii.low, typing.ascii.high,
        typing.fresh.median, typing.fresh.low, typing.fresh.high, typing.on_page.median,
        typing.on_page.low, typing.on_page.high);
    std::printf("typing ratios to the ASCII letter: new Chinese %.2fx, on the page %.2fx\n",
                typing.fresh.median / typing.ascii.median,
                typing.on_page.median / typing.ascii.median);
    std::printf("frames per wheel notch %.2f, CPU per notch %.2f ms\n", scroll.frames_per_notch,
                scroll.cpu_per_notch_ms);
    std::printf("idle CPU over 3 s %.3f s\n", idle);
    std::fflush(stdout);
    quit = true;
    kit::wake_run_loop();
}

}  // namespace
}  // namespace trelvo::bench

int main() {
    using namespace trelvo;
    using namespace trelvo::bench;
    Site site;
    SiteConfig config;
    config.quote_origin = site.origin();
    config.quote_domain = "127.0.0.1";
    config.second_origin = site.origin();
    config.second_domain = site.origin().substr(7);
    config.wechat_qr_path = "/images/wechat_qr.png";
    auto services = std::make_shared<DesktopServices>();
    const auto scratch =
        std::filesystem::temp_directory_path() / ("trelvo_day_of_use_" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch / "cache");
    Watch watch;
    std::atomic<long> frames{0};
    std::atomic<bool> quit{false};
    std::thread driver;
    kit::NativeOptions options;
    options.frame_drawn = [&] {
        std::lock_guard lock(watch.mutex);
        if (watch.search_whole && !watch.search_shown) watch.search_shown = Clock::now();
    };
    options.title = "day of use";
    options.inner_width = 1400;
    options.inner_height = 900;
    auto outcome =
        kit::run_native("trelvo-day-of-use", options, [&]() -> std::unique_ptr<kit::App> {
            auto app = query_app_new(config, services);
            if (!app) {
                std::fprintf(stderr, "%s\n", app.error().c_str());
                std::exit(1);
            }
            (*app)->cache_dir = std::make_shared<const std::filesystem::path>(scratch / "cache");
            driver = std::thread([&] { day(site, watch, frames, quit, scratch / "cache"); });
            return std::make_unique<BenchApp>(std::move(*app), watch, frames, quit);
        });
    if (driver.joinable()) driver.join();
    std::filesystem::remove_all(scratch);
    if (!outcome) {
        std::fprintf(stderr, "Error: %s\n", outcome.error().c_str());
        return 1;
    }
    std::fflush(stdout);
    std::_Exit(0);
}
