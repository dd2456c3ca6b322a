/*
 * Builds the one QueryApp at start-up and sets up the toolkit fonts and look first. It then
 * creates the worker channel, the shared HTTP client, the fixed category list and a page cache
 * folder that only this user can write. Only once every field that jobs are started with has been
 * filled does it start the other-quotes list job and, unless a replace failed, the update check.
 * The embedded mini-program QR picture is decoded last and stored under its own key.
 */
#include "ui/startup.h"

#include <system_error>

#include "platform/image_codec.h"
#include "platform/os.h"
#include "scraper/scrape_jobs.h"
#include "ui/embedded_resources.h"
#include "ui/job_starter.h"
#include "ui/kit/kit.h"
#include "update/update_jobs.h"

namespace trelvo {

namespace {

// The time limit given to the shared HTTP client that every job uses.
constexpr auto kClientTimeLimit = std::chrono::seconds(22);

}  // namespace

// Seeded into the font atlas in query_app_new, so these glyphs are there from the first frame.
std::string_view fixed_text_glyphs() {
    // The characters of the labels, buttons, headings and status texts of every panel,
    // and their emoji.
    return "🌏🌐💄💬💻📱🔍🖥¥·…↑↓●⚠。「」一上下不个中临为二仅件价位体保信候元先入全共关其内再写击分创判到制前剪"
           "加动勾包化华即原发取只可台右号同后含启命品商器回图在地圳址型处复大失妆始字存它安完定"
           "容导将小尚已常平并序应建开异式当径微快想成手才打找抓报拖按换据搜放效数文新方无时是显"
           "暂更替最有未本术机条板析查标校格检正汀求没法浏深清港滚点片版现生用电留的目看码硕示程"
           "稍空立笔符第算类系索约统维缓缩网置联能脑脚航获行表被要览解订记访证试话询该请读败货贴"
           "路跳转轮载较过还选通速配重钟钮键闭问除需面页题首验鹭（），：；￥";
}

// Only the last entry takes a full address from site.quote_origin; the others are given as paths.
std::vector<Category> configured_categories(const SiteConfig& site) {
    return {
        {"手机报价", "/sj-price", CategoryKind::Image},
        {"Thinkpad 深圳报价", "/thinkpad-sz", CategoryKind::Text},
        {"Thinkpad 订货报价", "/thinkpad-dh", CategoryKind::Text},
        {"联想笔记本 深圳报价", "/lenovo-sz", CategoryKind::Text},
        {"联想笔记本 订货报价", "/lenovo-dh", CategoryKind::Text},
        {"联想台式机/一体机/显示器", "/lenovo-desktop", CategoryKind::Text},
        {"华为笔记本 订货报价", "/huawei", CategoryKind::Text},
        {"华硕电脑 订货报价", "/asus", CategoryKind::Text},
        {"港行Thinkpad报价", "/htmls/4587.html", CategoryKind::Text},
        {"化妆品报价", site.quote_origin + "/topic-cos.html", CategoryKind::Image},
    };
}

namespace {

// base/trelvo-quick-query/cache, made where missing, when base and both folders are this
// user's alone; nothing otherwise.
std::optional<std::filesystem::path> private_cache_under(const std::filesystem::path& base) {
    // Errors are ignored here because a folder that could not be made fails the make_private_dir
    // checks below.
    std::error_code ignored;
    std::filesystem::create_directories(base.parent_path(), ignored);
    const std::filesystem::path app = base / "trelvo-quick-query";
    const std::filesystem::path cache = app / "cache";
    // The checks stop at the first folder that is not private, in the order base, app, cache, and
    // the fallback then takes over.
    if (!os::make_private_dir(base) || !os::make_private_dir(app) || !os::make_private_dir(cache)) {
        return std::nullopt;
    }
    return cache;
}

}  // namespace

std::filesystem::path prepare_page_cache_dir() {
    // Cache files others could write would feed this program pages of their making.
    if (auto base = os::local_app_data_dir()) {
        if (auto dir = private_cache_under(*base)) return *dir;
    }
    if (auto temp = os::temp_dir()) {
        if (auto dir = private_cache_under(*temp)) return *dir;
    }
    return {};
}

std::optional<DecodedImage> decode_miniprogram_qr(std::span<const uint8_t> jpeg) {
    auto decoded = decode_image(jpeg);
    if (!decoded) return std::nullopt;
    // The picture is scaled to exactly 100 by 100 whatever its proportions.
    return resize_image(*decoded, 100, 100);
}

std::expected<std::unique_ptr<QueryApp>, std::string> query_app_new(
    const SiteConfig& site, std::shared_ptr<Services> services,
    std::optional<std::string> replace_failure) {
    kit::install_fonts();
    kit::seed_text(fixed_text_glyphs());
    kit::apply_look();

    auto [sender, receiver] = make_channel<WorkerMsg>();

    auto client = HttpClient::build(HttpClientOptions{user_agent_for(site), kClientTimeLimit});
    // On failure the function returns before QueryApp exists, so no job has been started.
    if (!client) return std::unexpected("cannot build the HTTP client: " + client.error());

    auto app = std::make_unique<QueryApp>(std::move(sender), std::move(receiver));
    app->categories = configured_categories(site);
    // The path may be empty; jobs share it through a pointer to const.
    app->cache_dir = std::make_shared<const std::filesystem::path>(prepare_page_cache_dir());
    app->http_client = std::move(*client);
    app->site = site;
    app->services = std::move(services);

    // The jobs start after the client, cache folder, sender and site are set, because
    // start_app_job hands those to each job.
    start_app_job(*app, JobKind::OtherQuotesList, "", other_quotes_list_job);
    // A failed replace is shown in place of running an update check.
    if (replace_failure) {
        app->update.error = std::move(replace_failure);
    } else {
        start_app_job(*app, JobKind::UpdateCheck, "", update_check_job);
    }

    // A QR picture that does not decode leaves no entry in images.
    if (auto qr = decode_miniprogram_qr(miniprogram_qr_jpeg())) {
        app->images.emplace(kMiniprogramQrKey, std::move(*qr));
    }
    return app;
}

}  // namespace trelvo
