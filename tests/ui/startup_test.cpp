// Start-up: the state right after query_app_new, the start-up jobs, the cache folder and the
// compiled-in pictures.
#include "ui/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/image_codec.h"
#include "support/ui_driver.h"
#include "ui/embedded_resources.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_testing.h"

namespace trelvo {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::UiDriver;

// Uses the lexical relative path, so nothing needs to exist on disk. /a/b/c against /a/b gives "c"
// and counts as inside. /a/x gives "../x" and does not. The folder itself gives "." and counts as
// inside. An empty result (no relative path can be formed) counts as outside.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// After one frame every selection, page, update and viewer field is empty. The client and cache
// folder exist, and exactly three jobs are queued, in order.
TEST(Startup, InitialStateAndStartupJobs) {
    UiDriver driver;
    auto app = driver.make_app();
    driver.frame(*app);

    EXPECT_FALSE(app->selected_category);
    EXPECT_FALSE(app->selected_other_quote);
    EXPECT_EQ(app->status, "");
    EXPECT_FALSE(app->current_page);
    EXPECT_TRUE(app->other_quotes.empty());
    EXPECT_EQ(app->view_mode, ViewMode::Navigation);
    EXPECT_FALSE(app->busy);
    EXPECT_FALSE(app->update.entry);
    EXPECT_FALSE(app->update.error);
    EXPECT_FALSE(app->update.available);
    EXPECT_FALSE(app->update.ready);
    EXPECT_FALSE(app->verify.url);
    EXPECT_FALSE(app->viewer.url);
    EXPECT_EQ(app->viewer.zoom, 1.f);
    EXPECT_TRUE(app->search.text.empty());
    EXPECT_TRUE(app->textures.empty());
    ASSERT_TRUE(app->http_client);
    ASSERT_TRUE(app->cache_dir);

    // The list job first, then the update check; the first frame's header asks for the
    // WeChat QR picture; nothing else.
    EXPECT_EQ(driver.services().kinds(),
              (std::vector<JobKind>{JobKind::OtherQuotesList, JobKind::UpdateCheck,
                                    JobKind::ImageDownload}));
    // The QR download address is the site's quote origin and QR path joined by plain
    // concatenation.
    EXPECT_EQ(driver.services().inputs_of(JobKind::ImageDownload),
              std::vector<std::string>{app->site.quote_origin + app->site.wechat_qr_path});

    // The only image decoded at start is the embedded QR, stored as 100 × 100 RGBA: 100 × 100 × 4
    // = 40000 bytes.
    ASSERT_EQ(app->images.size(), 1u);
    const DecodedImage& qr = app->images.at("embedded:miniprogram_qr");
    EXPECT_EQ(qr.width, 100u);
    EXPECT_EQ(qr.height, 100u);
    EXPECT_EQ(qr.rgba.size(), 40000u);
}

// The client built at start-up carries a 22-second time limit and the user agent derived from the
// site config.
TEST(Startup, TheSharedClientCarriesTheUserAgentAndTheTwentyTwoSecondLimit) {
    UiDriver driver;
    auto app = driver.make_app();
    ASSERT_TRUE(app->http_client);
    const HttpClientOptions& options = app->http_client->options();
    EXPECT_EQ(options.time_limit, std::chrono::seconds(22));
    EXPECT_EQ(options.user_agent, user_agent_for(app->site));
}

// A replace failure passed to query_app_new becomes update.error, and the update check is not
// queued, leaving only the list job. The first frame shows the failure with the update-failure
// prefix.
TEST(Startup, AfterAFailedReplaceTheAreaShowsItAndNoCheckRuns) {
    UiDriver driver;
    const std::string failure = "替换失败: 请手动将 \"/opt/q.new\" 复制到 \"/opt/q\"";
    auto app = query_app_new(test::unreachable_site(), driver.services_handle(), failure);
    ASSERT_TRUE(app) << app.error();
    EXPECT_EQ((*app)->update.error, failure);
    EXPECT_EQ(driver.services().kinds(), std::vector<JobKind>{JobKind::OtherQuotesList});
    driver.frame(**app);
    EXPECT_TRUE(driver.find_item("更新失败: " + failure).has_value());
}

// Ten categories. The first and last are image pages and the eight between are text pages. Only
// the last has an absolute address, built on quote_origin; the others are site-relative paths.
TEST(Startup, TenCategoriesInOrderTheLastOnTheQuoteSite) {
    SiteConfig site = test::unreachable_site();
    site.quote_origin = "https://quotes.example";
    const auto categories = configured_categories(site);
    ASSERT_EQ(categories.size(), 10u);
    EXPECT_EQ(categories[0].name, "手机报价");
    EXPECT_EQ(categories[0].url, "/sj-price");
    EXPECT_EQ(categories[0].kind, CategoryKind::Image);
    EXPECT_EQ(categories[5].name, "联想台式机/一体机/显示器");
    EXPECT_EQ(categories[8].url, "/htmls/4587.html");
    EXPECT_EQ(categories[9].name, "化妆品报价");
    EXPECT_EQ(categories[9].url, "https://quotes.example/topic-cos.html");
    EXPECT_EQ(categories[9].kind, CategoryKind::Image);
    for (size_t i = 1; i < 9; ++i) EXPECT_EQ(categories[i].kind, CategoryKind::Text) << i;
}

// The environment override is undone at the end of the block, so the folder checks afterwards use
// the path that was computed while it was set.
TEST(Startup, CacheFolderUnderLocalAppDataIsCreated) {
    TempDir base("trelvo_ui_cache_test");
    std::filesystem::path dir;
    {
        ScopedEnv cache_home("XDG_CACHE_HOME", base.path().string());
        dir = prepare_page_cache_dir();
    }
    EXPECT_EQ(dir, base.path() / "trelvo-quick-query" / "cache");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

// A plain file with the app folder's name blocks creation under XDG_CACHE_HOME, so the cache falls
// back to XDG_RUNTIME_DIR. The closing frame shows the app still draws.
TEST(Startup, CacheFolderThatCannotBeCreatedDoesNotStopStartUp) {
    // A file where the folder should be: creation fails, the private temporary folder serves.
    TempDir base("trelvo_ui_cache_blocked");
    { std::ofstream(base.path() / "trelvo-quick-query") << "x"; }
    TempDir runtime("trelvo_ui_cache_runtime");
    UiDriver driver;
    ScopedEnv cache_home("XDG_CACHE_HOME", base.path().string());
    ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
    auto app = query_app_new(test::unreachable_site(), driver.services_handle());
    ASSERT_TRUE(app) << app.error();
    EXPECT_EQ(*(*app)->cache_dir, runtime.path() / "trelvo-quick-query" / "cache");
    driver.frame(**app);
}

// Only folders that no one else can change hold the cache: the local application-data
// folder, else this user's checked temporary folder, else none at all (never a shared one).
TEST(Startup, CacheFolderIsOnlyEverAFolderOfThisUsersOwn) {
    TempDir scratch("trelvo_ui_cache_rule");
    const auto cache_home = scratch.path() / "cache-home";
    const auto runtime = scratch.path() / "run";
    const auto shared_tmp = scratch.path() / "tmp";
    for (const auto& dir : {cache_home, runtime, shared_tmp})
        std::filesystem::create_directory(dir);
    // The per-user temporary folder name ends with the effective uid, which keeps it apart from
    // other users' folders under the same TMPDIR.
    const auto own_tmp = shared_tmp / ("trelvo-quick-query-" + std::to_string(geteuid()));
    const std::filesystem::path under_runtime = runtime / "trelvo-quick-query" / "cache";
    ScopedEnv tmpdir("TMPDIR", shared_tmp.string());
    struct Case {
        std::string name;
        std::optional<std::string> xdg_cache, home, xdg_runtime;
        mode_t cache_home_mode, runtime_mode;
        std::filesystem::path expected;
    } cases[] = {
        {"local application data", cache_home.string(), std::nullopt, runtime.string(), 0700, 0700,
         cache_home / "trelvo-quick-query" / "cache"},
        {"no HOME and no XDG_CACHE_HOME", std::nullopt, std::nullopt, runtime.string(), 0700, 0700,
         under_runtime},
        {"a cache home others can write to", cache_home.string(), std::nullopt, runtime.string(),
         0777, 0700, under_runtime},
        {"no HOME, a runtime folder others can write to", std::nullopt, std::nullopt,
         runtime.string(), 0700, 0777, own_tmp / "trelvo-quick-query" / "cache"},
    };
    // Cases in order of preference: a 0700 cache home wins. Without one, or with a 0777 one, the
    // runtime folder is used. If that is 0777 too, the per-user folder under TMPDIR is used. No
    // result may lie in the shared /tmp/trelvo-quick-query.
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CACHE_HOME", c.xdg_cache);
        ScopedEnv home("HOME", c.home);
        ScopedEnv run("XDG_RUNTIME_DIR", c.xdg_runtime);
        // Both modes are reset in every case so a 0777 left by an earlier case cannot change the
        // next one's outcome.
        ASSERT_EQ(chmod(cache_home.c_str(), c.cache_home_mode), 0);
        ASSERT_EQ(chmod(runtime.c_str(), c.runtime_mode), 0);
        const auto dir = prepare_page_cache_dir();
        EXPECT_EQ(dir, c.expected) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(dir)) << c.name;
        EXPECT_FALSE(inside(dir, "/tmp/trelvo-quick-query")) << c.name;
    }

    // Nothing safe anywhere: no cache at all.
    ScopedEnv xdg("XDG_CACHE_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv run("XDG_RUNTIME_DIR", std::nullopt);
    // Removes the per-user folder made by the last case and plants a file at its name, so with no
    // environment folders either, prepare_page_cache_dir returns an empty path.
    std::filesystem::remove_all(own_tmp);
    { std::ofstream(own_tmp) << "planted"; }
    EXPECT_EQ(prepare_page_cache_dir(), std::filesystem::path());
}

// Both query_app_new and make_app put the cache inside the driver's scratch folder, and destroying
// the driver removes that whole folder.
TEST(Startup, UnderTheDriverTheCacheFolderStaysInTheDriversOwnFolder) {
    std::filesystem::path scratch;
    {
        UiDriver driver;
        scratch = driver.scratch_dir();
        auto app = query_app_new(test::unreachable_site(), driver.services_handle());
        ASSERT_TRUE(app) << app.error();
        EXPECT_TRUE(inside(*(*app)->cache_dir, scratch)) << *(*app)->cache_dir;
        EXPECT_TRUE(std::filesystem::is_directory(*(*app)->cache_dir));
        EXPECT_TRUE(inside(*driver.make_app()->cache_dir, scratch));
    }
    EXPECT_FALSE(std::filesystem::exists(scratch)) << "the driver leaves its folder behind";
}

// The icon decodes to 32 × 32, and its byte size is pinned. The QR JPEG decodes at 430 × 430.
// decode_miniprogram_qr rejects bytes that are not an image.
TEST(Startup, CompiledInPictures) {
    auto icon = decode_image(window_icon_ico());
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    EXPECT_EQ(window_icon_ico().size(), 4286u);

    auto qr = decode_image(miniprogram_qr_jpeg());
    ASSERT_TRUE(qr) << qr.error();
    EXPECT_EQ(qr->width, 430u);
    EXPECT_EQ(qr->height, 430u);

    const uint8_t garbage[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(decode_miniprogram_qr(garbage));
}

// Skipped where no CJK font is registered. Otherwise the seeded CJK characters, the fullwidth yen
// sign and plain ASCII must already be in the atlas after the first frame.
TEST(Startup, FontsAndSeededGlyphsAreInTheFirstFrame) {
    UiDriver driver;
    auto app = driver.make_app();
    driver.frame(*app);
    const bool have_cjk = !kit::registered_font_path("cjk").empty();
    if (!have_cjk) GTEST_SKIP() << "no CJK font file on this machine";
    for (char32_t c : {U'鹭', U'汀', U'抓', U'￥', U'A'}) {
        EXPECT_TRUE(kit::atlas_has_glyph(c)) << static_cast<uint32_t>(c);
    }
}

}  // namespace
}  // namespace trelvo
