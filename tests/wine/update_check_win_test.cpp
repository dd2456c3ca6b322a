// The update check of the Windows build against a manifest on 127.0.0.1: it reads the
// "win32" entry and compares it with this .exe's last-write time, so a newer build is
// offered and an entry as old as the sample site's (mtime 0) is not.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "common/channel.h"
#include "platform/http_client.h"
#include "platform/os.h"
#include "tiny_server.h"
#include "update/update_jobs.h"

namespace trelvo {
namespace {

using test::TinyServer;

// Builds a manifest whose only platform entry is keyed by `platform` with the given mtime; file
// name, size, digest and URL stay fixed, so the cases differ only in which platform is listed and
// how new it is.
std::string manifest_with(const std::string& platform, int64_t mtime) {
    return "{\"platforms\":{\"" + platform +
           "\":{\"file\":\"trelvo-quick-query.exe\",\"mtime\":" + std::to_string(mtime) +
           ",\"size\":5,\"sha256\":"
           "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\","
           "\"url\":\"http://127.0.0.1/download/trelvo-quick-query.exe\"}}}";
}

TEST(WinUpdateCheck, OffersANewerWin32BuildAndNothingOlder) {
    // The reference is this test binary's own last-write time in milliseconds; it must be positive
    // so that an entry with mtime 0 is strictly older.
    const int64_t own = os::file_mtime_ms(*os::executable_path());
    ASSERT_GT(own, 0);
    // 24 * 3600 * 1000 ms is one day, so the first case is a day newer than the binary; the last
    // case lists only linux and expects an error message containing the given text.
    const struct Case {
        std::string manifest;
        int offered;  // 0 nothing, 1 an entry, 2 an error
        std::string error;
    } cases[] = {
        {manifest_with("win32", own + 24 * 3600 * 1000LL), 1, ""},
        {manifest_with("win32", 0), 0, ""},
        {manifest_with("linux", own + 24 * 3600 * 1000LL), 2, "manifest 无 win32 平台"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        // A new server per case: the handler ignores the request and answers with that case's
        // manifest, an exact Content-Length and Connection: close. Capturing `c` by reference
        // holds because the server ends with the iteration.
        TinyServer server([&](SOCKET s, const std::string&) {
            TinyServer::send_all(s,
                                 "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " +
                                     std::to_string(c.manifest.size()) +
                                     "\r\nConnection: close\r\n\r\n" + c.manifest);
        });
        auto client = HttpClient::build({"trelvo-test/1.0", std::chrono::seconds(5)});
        ASSERT_TRUE(client) << client.error();
        SiteConfig site;
        site.quote_origin = server.origin();
        auto [sender, receiver] = make_channel<WorkerMsg>();
        update_check_job({sender, *client, nullptr, site});
        // try_recv does not wait, so the test relies on update_check_job having sent its
        // UpdateCheck message before it returned.
        auto msg = receiver.try_recv();
        ASSERT_TRUE(msg);
        const auto* check = std::get_if<WorkerMsg::UpdateCheck>(&msg->payload);
        ASSERT_NE(check, nullptr);
        switch (c.offered) {
            case 0:
                EXPECT_TRUE(std::holds_alternative<WorkerMsg::NoUpdate>(check->result));
                break;
            case 1:
                ASSERT_TRUE(std::holds_alternative<PlatformEntry>(check->result));
                EXPECT_EQ(std::get<PlatformEntry>(check->result).file, "trelvo-quick-query.exe");
                break;
            default:
                ASSERT_TRUE(std::holds_alternative<std::string>(check->result));
                // Only a substring match is required; the full error is printed if it fails.
                EXPECT_NE(std::get<std::string>(check->result).find(c.error), std::string::npos)
                    << std::get<std::string>(check->result);
        }
    }
}

}  // namespace
}  // namespace trelvo
