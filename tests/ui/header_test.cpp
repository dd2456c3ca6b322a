// The header row in headless frames: the version label and its mark, the contact links,
// the WeChat QR requests, the viewer opened from the QR buttons, and the hover previews.
#include "ui/header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/ui_driver.h"
#include "ui/kit/kit_testing.h"

namespace trelvo {
namespace {

using test::UiDriver;

// Labels are looked up as "v" + kVersion, so this must match the version the app displays.
const std::string kVersion = "1.1.2609031513";

// The entry the update-check messages offer. The header marks the version while an entry is
// offered and no download of it has succeeded.
PlatformEntry newer_entry() {
    return PlatformEntry{"trelvo", 2000000000000, 3, std::string(64, 'a'), "http://h/new"};
}

DecodedImage image_of(uint32_t width, uint32_t height) {
    return DecodedImage{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 90)};
}

// Adds contacts to the driver's base site so that the links and the phone label are drawn. The
// chat link is built from the first two fields, as the expected address in the links test shows.
SiteConfig site_with_contacts() {
    SiteConfig site = test::unreachable_site();
    site.contacts =
        ContactConfig{"https://chat.example", "12345", "https://tg.example/maker", "13900001111"};
    return site;
}

// Centre of a recorded item's rectangle, used to aim the pointer.
ImVec2 centre(const kit::RecordedItem& item) {
    return ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2);
}

class HeaderTest : public ::testing::Test {
  protected:
    // Makes a new app on the same driver. The version test calls this again for each case, so
    // earlier messages do not carry over.
    void SetUp() override {
        app = driver.make_app(site_with_contacts());
        driver.move_mouse(ImVec2(700, 600));  // over the central area
        // The second frame centres the row on the height the first one measured.
        driver.frames(*app, 2);
        // Clearing the recorded jobs lets tests count only the requests made after setup.
        driver.services().jobs.clear();
    }

    // Sends the messages as a worker would, then runs one frame so the app takes them in.
    void deliver(std::vector<WorkerMsg> msgs) {
        for (auto& msg : msgs) app->sender.send(std::move(msg));
        driver.frame(*app);
    }

    // True if the driver recorded an item with this label.
    bool drawn(const std::string& label) const { return driver.find_item(label).has_value(); }

    // The address the header downloads the QR picture from: the site origin plus the QR path.
    std::string wechat_url() const { return app->site.quote_origin + app->site.wechat_qr_path; }

    UiDriver driver;
    std::unique_ptr<QueryApp> app;
};

// Marked means the version is drawn with padding and the '● 新版本可用' mark to its right. Unmarked
// means the plain "v" label. The mark stays after a failed download and clears after a successful
// one, a failed check or NoUpdate.
TEST_F(HeaderTest, VersionLabelFollowsTheOfferedEntryAndTheDownload) {
    struct Case {
        const char* name;
        std::vector<WorkerMsg> msgs;
        bool marked;
    };
    auto check = [](WorkerMsg::UpdateCheck c) { return WorkerMsg{std::move(c)}; };
    auto download = [](std::optional<std::string> e) {
        return WorkerMsg{WorkerMsg::UpdateDownload{std::move(e)}};
    };
    std::vector<Case> cases;
    cases.push_back({"no entry", {}, false});
    cases.push_back({"entry offered", {}, true});
    cases.back().msgs.push_back(check({newer_entry()}));
    cases.push_back({"downloaded", {}, false});
    cases.back().msgs.push_back(check({newer_entry()}));
    cases.back().msgs.push_back(download(std::nullopt));
    cases.push_back({"download failed", {}, true});
    cases.back().msgs.push_back(check({newer_entry()}));
    cases.back().msgs.push_back(download("sha256 校验失败"));
    cases.push_back({"check failed", {}, false});
    cases.back().msgs.push_back(check({std::string("manifest 无 linux 平台")}));
    cases.push_back({"up to date after all", {}, false});
    cases.back().msgs.push_back(check({WorkerMsg::NoUpdate{}}));

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        deliver(std::move(c.msgs));
        EXPECT_EQ(drawn(" v" + kVersion + " "), c.marked);
        EXPECT_EQ(drawn(" ● 新版本可用 "), c.marked);
        EXPECT_EQ(drawn("v" + kVersion), !c.marked);
        if (c.marked) {
            // The +1 lets the mark touch the version label's right edge.
            EXPECT_LT(driver.find_item(" v" + kVersion + " ")->max.x,
                      driver.find_item(" ● 新版本可用 ")->min.x + 1);
        }
    }
}

TEST_F(HeaderTest, LinksOpenTheirAddressesAndFailuresAreDropped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"鹭汀商行", app->site.quote_origin},
        {"QQ：12345", "https://chat.example/msgrd?v=3&uin=12345&site=鹭汀商行&menu=yes"},
        {"Telegram", "https://tg.example/maker"},
    };
    // The recorded list is cleared for each case, so each click must record exactly its own link's
    // address.
    for (const auto& [label, url] : cases) {
        driver.services().opened_urls.clear();
        ASSERT_TRUE(driver.click_item(*app, label)) << label;
        EXPECT_EQ(driver.services().opened_urls, std::vector<std::string>{url}) << label;
    }
    // The telephone is a plain label: nothing to click.
    ASSERT_TRUE(drawn("电话（微信同号）：13900001111"));

    // With an opener error set, the click still happens, but the status line stays as it was.
    driver.services().open_error = "no browser";
    const std::string status = app->status;
    ASSERT_TRUE(driver.click_item(*app, "Telegram"));
    EXPECT_EQ(app->status, status);
}

TEST_F(HeaderTest, WeChatQrIsAskedForUntilItArrivesPausingAfterAFailure) {
    using namespace std::chrono_literals;
    // Counts the download jobs for the QR address among everything recorded. The count is
    // cumulative, so later checks compare running totals.
    auto requests = [&] {
        size_t n = 0;
        for (const auto& url : driver.services().inputs_of(JobKind::ImageDownload)) {
            n += url == wechat_url();
        }
        return n;
    };
    driver.frames(*app, 3);
    // One download at a time per address: the first frame's is still under way.
    EXPECT_EQ(requests(), 0u);  // started in SetUp's frame, then cleared
    // A failure sets the status and starts a pause measured on the services' clock. Frames alone
    // never advance that clock.
    deliver({WorkerMsg{WorkerMsg::Image{wechat_url(), std::unexpected("HTTP 404")}}});
    EXPECT_EQ(app->status, "图片加载失败: HTTP 404");
    driver.frames(*app, 30);
    EXPECT_EQ(requests(), 0u) << "no stream of requests while the download keeps failing";

    // 29 s is still inside the pause. One more second reaches 30 s, and exactly one new request
    // goes out.
    driver.services().clock += 29s;
    driver.frame(*app);
    EXPECT_EQ(requests(), 0u);
    driver.services().clock += 1s;
    driver.frames(*app, 3);
    EXPECT_EQ(requests(), 1u) << "asked again once the pause is over";

    // A repeated failure leaves the status line to other news.
    app->status = "发现新版本，可点击更新";
    deliver({WorkerMsg{WorkerMsg::Image{wechat_url(), std::unexpected("HTTP 404")}}});
    EXPECT_EQ(app->status, "发现新版本，可点击更新");
    driver.frames(*app, 3);
    EXPECT_EQ(requests(), 1u);

    // Opening the viewer on it asks at once, and its failure shows.
    ASSERT_TRUE(driver.click_item(*app, "微信二维码"));
    EXPECT_EQ(requests(), 2u);
    deliver({WorkerMsg{WorkerMsg::Image{wechat_url(), std::unexpected("HTTP 500")}}});
    EXPECT_EQ(app->status, "图片加载失败: HTTP 500");
    driver.frames(*app, 3);
    EXPECT_EQ(requests(), 2u) << "the open viewer waits out the pause too";

    // At 30 s the viewer's request goes out. Once the picture arrives there are no more requests,
    // even 60 s later.
    driver.services().clock += 30s;
    driver.frame(*app);
    EXPECT_EQ(requests(), 3u);
    deliver({WorkerMsg{WorkerMsg::Image{wechat_url(), image_of(4, 4)}}});
    driver.services().clock += 60s;
    driver.frames(*app, 3);
    EXPECT_EQ(requests(), 3u) << "no request once the image is there";
}

TEST_F(HeaderTest, QrButtonsOpenTheViewerAfreshAndKeepItMaximised) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"微信二维码", wechat_url()},
        {"微信报价小程序", kMiniprogramQrKey},
    };
    for (const auto& [label, key] : cases) {
        // Closed, with the zoom and pan of an earlier showing; a set url would draw the
        // maximised viewer over the header.
        app->viewer.url.reset();
        app->viewer.zoom = 3.f;
        app->viewer.pan = {40.f, -12.f};
        app->viewer.maximized = true;
        driver.frame(*app);
        // The button sets the viewer's key, puts zoom back to 1 and pan to 0, and leaves maximized
        // as it was.
        ASSERT_TRUE(driver.click_item(*app, label)) << label;
        EXPECT_EQ(app->viewer.url, key);
        EXPECT_EQ(app->viewer.zoom, 1.f);
        EXPECT_EQ(app->viewer.pan, std::make_pair(0.f, 0.f));
        EXPECT_TRUE(app->viewer.maximized);
    }
}

// The preview sits 12 points right of and below the pointer, 100 wide. It follows the pointer on
// either side of the button's centre.
TEST_F(HeaderTest, PreviewsFollowThePointerOnlyWhileAButtonIsHovered) {
    const auto button = driver.find_item("微信报价小程序");
    ASSERT_TRUE(button);
    for (const float dx : {-4.f, 6.f}) {
        // The toolkit takes the pointer at whole points.
        const ImVec2 pointer(std::floor(centre(*button).x + dx), std::floor(centre(*button).y));
        driver.move_mouse(pointer);
        driver.frame(*app);
        EXPECT_TRUE(app->miniprogram_qr_hovered);
        const auto preview = driver.find_item("mp_preview");
        ASSERT_TRUE(preview);
        EXPECT_FLOAT_EQ(preview->min.x, pointer.x + 12);
        EXPECT_FLOAT_EQ(preview->min.y, pointer.y + 12);
        EXPECT_FLOAT_EQ(preview->max.x - preview->min.x, 100);
        EXPECT_FLOAT_EQ(preview->max.y - preview->min.y, 100);  // the picture is square
    }
    driver.move_mouse(ImVec2(700, 600));
    driver.frame(*app);
    EXPECT_FALSE(app->miniprogram_qr_hovered);
    EXPECT_FALSE(drawn("mp_preview"));

    // The WeChat picture: nothing while it is missing, then at its own aspect ratio.
    const auto wechat = driver.find_item("微信二维码");
    ASSERT_TRUE(wechat);
    driver.move_mouse(centre(*wechat));
    driver.frame(*app);
    EXPECT_TRUE(app->wechat_qr_hovered);
    EXPECT_FALSE(drawn("wx_preview"));
    // While the picture is missing, no texture is made for it.
    EXPECT_FALSE(app->textures.contains(wechat_url()));
    app->images[wechat_url()] = image_of(200, 100);
    driver.frame(*app);
    const auto preview = driver.find_item("wx_preview");
    ASSERT_TRUE(preview);
    // A 200×100 image previews 100 wide, so its height is 100 × 100 / 200 = 50.
    EXPECT_FLOAT_EQ(preview->max.x - preview->min.x, 100);
    EXPECT_FLOAT_EQ(preview->max.y - preview->min.y, 50);
    // Only the hovered button's preview is drawn.
    EXPECT_FALSE(drawn("mp_preview"));
}

TEST(Header, ANarrowWindowKeepsOneRow) {
    UiDriver narrow(ImVec2(500, 400));
    auto small = narrow.make_app(site_with_contacts());
    narrow.frames(*small, 2);
    const auto title = narrow.find_item("鹭汀商行");
    const auto phone = narrow.find_item("电话（微信同号）：13900001111");
    const auto mp = narrow.find_item("微信报价小程序");
    ASSERT_TRUE(title && phone && mp);
    // All in one row past the window's right edge; the update area gets no room.
    EXPECT_GT(mp->max.x, 500);
    // Overlapping the title's vertical span counts as sharing its row.
    for (const auto& item : {*phone, *mp}) {
        EXPECT_LT(item.min.y, title->max.y);
        EXPECT_GT(item.max.y, title->min.y);
    }
}

}  // namespace
}  // namespace trelvo
