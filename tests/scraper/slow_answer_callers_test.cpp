// Page fetches and image downloads give the body read a time limit of its own: an answer whose
// headers and body each fit the client's limit arrives even when both together do not.
#include <gtest/gtest.h>

#include <variant>

#include "common/channel.h"
#include "platform/png_encode.h"
#include "scraper/page_cache.h"
#include "scraper/scrape_jobs.h"
#include "support/local_server.h"
#include "support/net_support.h"

namespace trelvo {
namespace {

using namespace std::chrono_literals;

class SlowAnswerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto png = encode_png(DecodedImage{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}});
        ASSERT_TRUE(png.has_value()) << png.error();
        // With a 1 s limit: headers after 0.6 s, the body's end 0.6 s later.
        test::serve_slowly(srv.server(), "/page", "<html>slow page</html>", "text/html", 600ms,
                           600ms);
        test::serve_slowly(srv.server(), "/pic.png", std::string(png->begin(), png->end()),
                           "image/png", 600ms, 600ms);
        srv.start();
        auto built = HttpClient::build({.user_agent = "trelvo-test/1.0", .time_limit = 1s});
        ASSERT_TRUE(built.has_value()) << built.error();
        client = *built;
    }

    test::TempDir dir{"trelvo_net_test"};
    test::LocalServer srv;
    std::shared_ptr<HttpClient> client;
};

TEST_F(SlowAnswerTest, PageFetchWaitsForEachPhaseInTurn) {
    auto page = fetch_page_cached(*client, dir.path(), srv.url("/page"), SiteConfig{});
    ASSERT_TRUE(page.has_value()) << page.error().text;
    EXPECT_EQ(page->text, "<html>slow page</html>");
    EXPECT_FALSE(page->from_cache);
}

TEST_F(SlowAnswerTest, ImageDownloadWaitsForEachPhaseInTurn) {
    auto [sender, receiver] = make_channel<WorkerMsg>();
    image_download_job({sender, client, nullptr, {}}, srv.url("/pic.png"));
    auto message = receiver.try_recv();
    ASSERT_TRUE(message.has_value());
    auto* image = std::get_if<WorkerMsg::Image>(&message->payload);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->result.has_value()) << image->result.error();
    EXPECT_EQ(image->result->width, 2u);
    EXPECT_EQ(image->result->height, 1u);
}

}  // namespace
}  // namespace trelvo
