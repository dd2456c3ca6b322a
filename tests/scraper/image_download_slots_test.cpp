#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/channel.h"
#include "platform/http_client.h"
#include "scraper/scrape_jobs.h"
#include "support/local_server.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace trelvo {
namespace {

using namespace std::chrono_literals;

// A 1 x 1 BMP of 24 bits per pixel.
std::string one_pixel_bmp() {
    std::string bytes(58, '\0');
    auto put = [&](size_t at, uint32_t v, int size) {
        for (int i = 0; i < size; ++i) bytes[at + size_t(i)] = char(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 58, 4);   // file size
    put(10, 54, 4);  // pixel offset
    put(14, 40, 4);  // header size
    put(18, 1, 4);   // width
    put(22, 1, 4);   // height
    put(26, 1, 2);   // planes
    put(28, 24, 2);  // bits per pixel
    put(34, 4, 4);   // pixel bytes
    put(54, 0xff0000, 3);
    return bytes;
}

// A page's pictures, each on a job thread of its own as the frame update starts them, all
// at once. Returns the messages, which come one per job.
std::vector<WorkerMsg::Image> download_all(const std::vector<std::string>& urls,
                                           const std::shared_ptr<const HttpClient>& client) {
    auto [sender, receiver] = make_channel<WorkerMsg>();
    std::vector<std::thread> jobs;
    for (const auto& url : urls) {
        jobs.emplace_back([sender, url, client] {
            image_download_job({sender, client, nullptr, {}}, url);
        });
    }
    for (auto& job : jobs) job.join();
    std::vector<WorkerMsg::Image> images;
    while (auto msg = receiver.try_recv()) {
        images.push_back(std::get<WorkerMsg::Image>(std::move(msg->payload)));
    }
    return images;
}

class ImageDownloadSlots : public ::testing::Test {
  protected:
    void SetUp() override {
        // One request per connection, so no kept-alive connection outlives its download; a
        // server thread for every picture, so the server never queues what the client sends.
        server_.server().set_keep_alive_max_count(1);
        server_.server().new_task_queue = [] { return new httplib::ThreadPool(256); };
        server_.server().Get(
            R"(/p/(\d+)\.bmp)", [this](const httplib::Request&, httplib::Response& res) {
                const int now = ++in_flight_;
                int seen = most_in_flight_.load();
                while (now > seen && !most_in_flight_.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(20ms);
                --in_flight_;
                res.set_content(one_pixel_bmp(), "image/bmp");
            });
        server_.start();
        auto client = HttpClient::build({"trelvo-test", 20s});
        ASSERT_TRUE(client.has_value()) << client.error();
        client_ = std::move(*client);
    }

    std::vector<std::string> urls(int count) const {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back(server_.url("/p/" + std::to_string(i) + ".bmp"));
        return out;
    }

    test::LocalServer server_;
    std::shared_ptr<const HttpClient> client_;
    std::atomic<int> in_flight_{0};
    std::atomic<int> most_in_flight_{0};
};

void expect_every_picture(const std::vector<WorkerMsg::Image>& images, size_t count) {
    ASSERT_EQ(images.size(), count);
    for (const auto& image : images) {
        ASSERT_TRUE(image.result.has_value()) << image.url << ": " << image.result.error();
        EXPECT_EQ(image.result->width, 1u);
    }
}

TEST_F(ImageDownloadSlots, AtMostTheSlotsDownloadAtOnce) {
    auto images = download_all(urls(64), client_);
    expect_every_picture(images, 64);
    EXPECT_LE(most_in_flight_.load(), kImageDownloadSlots);
    EXPECT_GE(most_in_flight_.load(), 2);
}

#ifndef _WIN32
// 200 pictures at once, in a process allowed 256 open files: the server's side of each
// connection counts here too, so 200 connections at once would not fit.
TEST_F(ImageDownloadSlots, TwoHundredPicturesArriveUnderAFileLimit) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_max, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    auto images = download_all(urls(200), client_);
    setrlimit(RLIMIT_NOFILE, &old);
    expect_every_picture(images, 200);
}
#endif

}  // namespace
}  // namespace trelvo
