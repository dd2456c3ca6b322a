// Both update jobs report exactly once, whatever happens: a missing client is the job's error,
// and a window that is gone ends the job after its one refused send.
#include "update/update_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "common/channel.h"
#include "platform/http_client.h"
#include "support/temp_dir_test.h"

namespace trelvo {
namespace {

using namespace std::chrono_literals;

// An address where nothing listens: every request fails at once.
constexpr const char* kClosed = "http://127.0.0.1:1";

PlatformEntry unreachable_entry() {
    PlatformEntry entry;
    entry.url = std::string(kClosed) + "/download/new";
    entry.size = 3;
    entry.sha256 = std::string(64, '0');
    return entry;
}

// Builds a client with a five-second timeout, or returns null when building fails, which the test
// then checks with ASSERT_TRUE.
std::shared_ptr<const HttpClient> real_client() {
    auto client = HttpClient::build(HttpClientOptions{"update-test", 5s});
    return client ? *client : nullptr;
}

class UpdateJobs : public test::TempDirTest {};

TEST_F(UpdateJobs, AMissingClientIsTheJobsErrorText) {
    const std::shared_ptr<const HttpClient> none;
    SiteConfig site;
    site.quote_origin = kClosed;
    auto [sender, receiver] = make_channel<WorkerMsg>();
    // Both jobs run on this thread and send into the same channel, so their messages arrive in
    // call order: the check's first, then the download's.
    update_check_job({sender, none, nullptr, site});
    update_download_job({sender, none, nullptr, {}}, unreachable_entry());

    auto check = receiver.try_recv();
    ASSERT_TRUE(check);
    // std::get throws if the first message is not a check result, so a swapped order fails the
    // test here.
    const auto& verdict = std::get<WorkerMsg::UpdateCheck>(check->payload).result;
    ASSERT_TRUE(std::holds_alternative<std::string>(verdict));
    EXPECT_EQ(std::get<std::string>(verdict), "manifest 请求失败: no HTTP client");

    auto download = receiver.try_recv();
    ASSERT_TRUE(download);
    EXPECT_EQ(std::get<WorkerMsg::UpdateDownload>(download->payload).error,
              "下载失败: no HTTP client");
    EXPECT_FALSE(receiver.try_recv()) << "one message per job";
}

TEST_F(UpdateJobs, JobsEndQuietlyWhenTheWindowIsGone) {
    auto client = real_client();
    ASSERT_TRUE(client);
    SiteConfig site;
    site.quote_origin = kClosed;
    // The third case joins the two failure paths: the client is missing, and the error report the
    // job sends is refused as well.
    const std::vector<std::pair<const char*, std::function<void(Sender<WorkerMsg>)>>> jobs = {
        {"check",
         [&](Sender<WorkerMsg> s) {
             update_check_job({s, client, nullptr, site});
         }},
        {"download",
         [&](Sender<WorkerMsg> s) {
             update_download_job({s, client, nullptr, {}}, unreachable_entry());
         }},
        {"check without client",
         [&](Sender<WorkerMsg> s) {
             update_check_job({s, nullptr, nullptr, site});
         }},
    };
    for (const auto& [name, job] : jobs) {
        auto [sender, receiver] = make_channel<WorkerMsg>();
        { auto dropped = std::move(receiver); }
        // Runs the job on its own thread, so a job that hangs shows as a 30-second timeout instead
        // of stalling the whole test.
        auto done = std::async(std::launch::async, job, sender);
        ASSERT_EQ(done.wait_for(30s), std::future_status::ready) << name << " did not return";
        // One refused send means the job tried to report once and then stopped, with no retry.
        EXPECT_EQ(sender.refused_sends(), 1u) << name;
    }
}

}  // namespace
}  // namespace trelvo
