/*
 * Tests the update download job against a local HTTP server where each route gives one kind of
 * response: exact bytes, a redirect, a 404, a broken connection, a large or endless stream, a
 * stalled body, or late headers. Each test builds a PlatformEntry that points at a route, runs the
 * job on its own thread, and reads the job's single message: "done" with the written file, or an
 * error text. The temporary folder is then searched for trelvo_update.* files, to check that
 * failures leave none and that a success leaves the file it reported. Further tests pin down the
 * size-based time limit, removal of downloads left by programs that ended, staging while another
 * download is under way, and that large bodies are streamed.
 */
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// From the AddressSanitizer runtime (GCC ships no header for it): live heap bytes, freed
// blocks waiting in quarantine not counted.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/channel.h"
#include "platform/http_client.h"
#include "platform/sha256.h"
#include "support/error_of.h"
#include "support/local_server.h"
#include "support/temp_dir_test.h"
#include "update/replace_script.h"
#include "update/update_jobs.h"

namespace trelvo {
namespace {

using test::read_file_bytes;
using test::write_file_bytes;

// Hex digest of the given bytes. The job compares digest text exactly as given, so an upper-cased
// copy fails verification.
std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

std::string to_upper(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values,
    // which it does not accept.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Bytes of heap memory in use by the whole process right now.
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer serves allocations from its own allocator, so its counter is used instead
    // of glibc's.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The expected values fit 120 seconds plus one second per 51,200 bytes, held between 600 and 3600.
// For example, 24,627,200 / 51,200 = 481, and 481 + 120 = 601. UINT64_MAX shows that the largest
// size still gives the upper bound.
TEST(UpdateDownloadTimeLimit, GrowsWithTheSizeBetweenItsBounds) {
    struct Case {
        uint64_t size;
        int64_t seconds;
    } cases[] = {
        {0, 600},
        {24'627'199, 600},
        {24'627'200, 601},
        {24'627'200 + 51'199, 601},
        {24'627'200 + 51'200, 602},
        {178'175'999, 3599},
        {178'176'000, 3600},
        {UINT64_MAX, 3600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update_download_time_limit(c.size).count(), c.seconds) << c.size;
    }
}

class UpdateDownloadTest : public test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // 1024 bytes of a varied pattern. Offset 700 is flipped in one case, and the broken route
        // sends only the first 512.
        for (int i = 0; i < 1024; ++i) content_.push_back(static_cast<char>(i * 31 + 7));
        auto& srv = server_.server();
        // Records the Accept-Encoding header of the last request, so a test can check what
        // encoding the job asked for.
        srv.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            accept_encoding_ = req.get_header_value("Accept-Encoding");
            res.set_content(body_, "application/octet-stream");
        });
        srv.Get("/moved",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
        srv.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("gone", "text/plain");
        });
        // Announces the whole file but breaks the connection after half of it.
        srv.Get("/broken", [this](const httplib::Request&, httplib::Response& res) {
            // Announces 1024 bytes. The first call writes 512 and returns true; the next call, at
            // offset 512, returns false and closes the connection short.
            res.set_content_provider(content_.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= 512) return false;
                                         sink.write(content_.data(), 512);
                                         return true;
                                     });
        });
        // 64 MiB in 64 KiB blocks. The server samples the process's heap while it sends; a
        // job that kept the body would make it grow by the body's size before the last block.
        for (size_t i = 0; i < 64 * 1024; ++i)
            large_block_.push_back(static_cast<char>(i * 13 + i / 256));
        srv.Get("/large", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream",
                [this, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
                    // Samples the heap before every block, including the final call that ends the
                    // body, so peak_ also covers the moment after the last block has been sent.
                    size_t now = heap_in_use();
                    size_t seen = peak_.load();
                    // Raises peak_ to the highest value seen. On failure, compare_exchange_weak
                    // reloads `seen`, and the loop stops once the stored value is at least `now`.
                    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
                    }
                    // 1024 blocks of 64 KiB make up kLargeTotal. After the last block, done ends
                    // the chunked body.
                    if (sent == kLargeTotal) {
                        sink.done();
                        return true;
                    }
                    sent += large_block_.size();
                    return sink.write(large_block_.data(), large_block_.size());
                });
        });
        // Never ends by itself; counts what it sent.
        srv.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                    // Caps the stream at 256 MiB in case the job never stops. The test reads
                    // endless_sent_ to see how much was sent.
                    if (endless_sent_ > (256u << 20)) return false;
                    endless_sent_ += large_block_.size();
                    return sink.write(large_block_.data(), large_block_.size());
                });
        });
        // Sends half of the second build, then waits until the test lets it go on.
        srv.Get("/stalled", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                second_.size(), "application/octet-stream",
                [this](size_t offset, size_t, httplib::DataSink& sink) {
                    // Writes 100,000 of the 200,000 announced bytes. The client is then waiting
                    // for the rest, so the job's file exists but is incomplete.
                    if (offset == 0) return sink.write(second_.data(), second_.size() / 2);
                    // Polls every 10 ms until the test sets release_, then sends the rest of the
                    // bytes from the current offset.
                    while (!release_.load()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    return sink.write(second_.data() + offset, second_.size() - offset);
                });
        });
        // Stalls before its headers for longer than a quick client's own limit.
        srv.Get("/late", [this](const httplib::Request&, httplib::Response& res) {
            // The 1.5 s delay comes before any header is sent, so a client with a 300 ms limit on
            // this request would give up.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content(serve_late_, "application/octet-stream");
        });
        server_.start();
        // A 20-second limit, long enough for the 64 MiB and stalled transfers.
        auto client = HttpClient::build(HttpClientOptions{"update-test", std::chrono::seconds(20)});
        ASSERT_TRUE(client) << client.error();
        client_ = *client;
    }

    void serve(std::string body) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
    }

    // A fixed mtime of 1; the url points at the given route on this server.
    PlatformEntry entry(const std::string& path, uint64_t size, std::string digest) {
        return PlatformEntry{"app", 1, size, std::move(digest), server_.url(path)};
    }

    // Runs the job to its end; "done" or the error text of its one message. `file` gets the
    // done message's file.
    std::string run_job(PlatformEntry e, std::filesystem::path* file = nullptr) {
        auto [sender, receiver] = make_channel<WorkerMsg>();
        update_download_job({sender, client_, nullptr, {}}, std::move(e));
        auto msg = receiver.try_recv();
        if (!msg) return "no message";
        EXPECT_FALSE(receiver.try_recv()) << "more than one message";
        auto* download = std::get_if<WorkerMsg::UpdateDownload>(&msg->payload);
        if (!download) return "wrong variant";
        // A message carries either a file or an error, never both and never neither.
        EXPECT_EQ(download->file.empty(), download->error.has_value());
        if (file) *file = download->file;
        return download->error.value_or("done");
    }

    // The downloads in the temporary folder, sorted.
    std::vector<std::filesystem::path> downloads() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            // Only names starting with trelvo_update. count, so other files in the folder are
            // ignored.
            if (entry.path().filename().string().starts_with("trelvo_update.")) {
                found.push_back(entry.path());
            }
        }
        // Sorted so that the result can be compared with an exact vector.
        std::sort(found.begin(), found.end());
        return found;
    }

    std::shared_ptr<HttpClient> client_;
    std::string content_;
    std::mutex mutex_;
    std::string body_;
    std::string accept_encoding_;
    // 64 MiB, sent as 1024 blocks of 64 KiB.
    static constexpr size_t kLargeTotal = 64 * 1024 * 1024;
    std::string large_block_;
    // Highest heap sample taken by the server thread while it sent /large.
    std::atomic<size_t> peak_{0};
    std::atomic<uint64_t> endless_sent_{0};
    std::string serve_late_;
    // 200,000 bytes, so /stalled stops after 100,000 of them.
    std::string second_ = std::string(200'000, 's');
    std::atomic<bool> release_{false};
    test::LocalServer server_;  // last: stopped before what its handlers use goes away
};

// The size is checked before the digest: one byte short or long reports "actual != expected"
// sizes, not a digest failure. A failed verdict leaves no file behind, and a zero-byte entry with
// the empty input's digest succeeds.
TEST_F(UpdateDownloadTest, VerdictsOnTheReceivedBytes) {
    const std::string digest = sha256_hex(content_);
    std::string changed = content_;
    // Flips the low bit of one byte, so the size stays 1024 and only the digest check can catch
    // the change.
    changed[700] ^= 1;
    struct Case {
        std::string name;
        std::string body;
        PlatformEntry entry;
        std::string expected;
        bool file_kept;
    } cases[] = {
        {"exact", content_, entry("/file", 1024, digest), "done", true},
        {"after a redirect", content_, entry("/moved", 1024, digest), "done", true},
        {"one byte short", content_.substr(1), entry("/file", 1024, digest),
         "下载大小不符：1023 != 1024", false},
        {"one byte long", content_ + "x", entry("/file", 1024, digest),
         "下载大小不符：1025 != 1024", false},
        {"one byte changed", changed, entry("/file", 1024, digest), "sha256 校验失败", false},
        {"upper-case digest", content_, entry("/file", 1024, to_upper(digest)), "sha256 校验失败",
         false},
        {"empty file", "", entry("/file", 0, sha256_hex("")), "done", true},
    };
    for (const auto& c : cases) {
        serve(c.body);
        std::filesystem::path file;
        EXPECT_EQ(run_job(c.entry, &file), c.expected) << c.name;
        if (c.file_kept) {
            EXPECT_EQ(downloads(), std::vector{file}) << c.name;
            EXPECT_EQ(read_file_bytes(file), c.body) << c.name;
            std::filesystem::remove(file);
        } else {
            EXPECT_TRUE(downloads().empty()) << c.name;
        }
    }
    // "identity" asks the server not to compress, so the bytes the job counts and hashes are the
    // file's own bytes.
    EXPECT_EQ(accept_encoding_, "identity");
}

TEST_F(UpdateDownloadTest, FailuresBeforeTheBodyLeaveNoNewFile) {
    // A 404 fails before any body is read; the error carries the status code and reason.
    EXPECT_EQ(run_job(entry("/missing", 4, sha256_hex("gone"))), "下载 HTTP 404 Not Found");
    EXPECT_TRUE(downloads().empty());

    // Port 1 has nothing listening. Only the prefix is checked, because the rest of the text comes
    // from the system.
    std::string refused = run_job(PlatformEntry{"app", 1, 1, "", "http://127.0.0.1:1/file"});
    EXPECT_TRUE(refused.starts_with("下载失败: error sending request for url")) << refused;
    EXPECT_TRUE(downloads().empty());

    // No temporary folder of this user's own: no runtime folder, and a file where the
    // private folder under TMPDIR would be.
    test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    // A plain file takes the name of the user's private folder, so that folder cannot be created,
    // and the job reports the operating system's error.
    write_file_bytes(dir_ / ("trelvo-quick-query-" + std::to_string(geteuid())), "");
    serve(content_);
    EXPECT_EQ(run_job(entry("/file", 1024, sha256_hex(content_))),
              "创建临时文件失败: Operation not permitted (os error 1)");
}

TEST_F(UpdateDownloadTest, ABuildLargerThanTheFreeSpaceFailsBeforeAnyByteIsWritten) {
    serve(content_);
    // 10^15 bytes is more than the free space. The digest does not matter because the job fails
    // before downloading.
    const std::string result = run_job(entry("/file", 1'000'000'000'000'000, sha256_hex("")));
    const std::string start = "临时文件夹空间不足：需要 1000000000000000 字节，可用 ";
    ASSERT_TRUE(result.starts_with(start)) << result;
    EXPECT_TRUE(result.ends_with(" 字节")) << result;
    // stoull reads the available byte count and stops at the space before the unit.
    const uint64_t free = std::stoull(result.substr(start.size()));
    EXPECT_GT(free, 0u);
    EXPECT_LT(free, 1'000'000'000'000'000u);
    EXPECT_TRUE(downloads().empty());
}

// After a successful download, a file named trelvo_update.<pid>.<12 characters>.tmp is removed
// only when no process has that pid. Names of live processes (1 and this one), other name shapes,
// a .part suffix and directories all stay.
TEST_F(UpdateDownloadTest, DownloadsOfProgramsThatEndedAreRemovedOthersStay) {
    const std::string self = std::to_string(getpid());
    struct Case {
        std::string name;
        bool stays;
    } cases[] = {
        {"trelvo_update.999999999.aaaaaaaaaaaa.tmp", false},    // no such process
        {"trelvo_update.1.bbbbbbbbbbbb.tmp", true},             // a process that runs
        {"trelvo_update." + self + ".cccccccccccc.tmp", true},  // this one's
        {"trelvo_update.tmp", true},                            // not a download's name
        {"trelvo_update.x1.dddddddddddd.tmp", true},
        {"trelvo_update.999999999.eeeeeeeeeeee.tmp.part", true},
        {"cache.json", true},
    };
    for (const auto& c : cases) write_file_bytes(dir_ / c.name, "left");
    std::filesystem::create_directory(dir_ / "trelvo_update.999999998.ffffffffffff.tmp");
    serve(content_);
    std::filesystem::path file;
    // ASSERT, because the checks below only mean something once a download has finished.
    ASSERT_EQ(run_job(entry("/file", 1024, sha256_hex(content_)), &file), "done");
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir_ / c.name), c.stays) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "trelvo_update.999999998.ffffffffffff.tmp"));
    EXPECT_EQ(read_file_bytes(file), content_);
}

TEST_F(UpdateDownloadTest, TwoDownloadsRacingOnOneFolderEachKeepTheirOwnFile) {
    // Flow A has its verified download when flow B starts its own; A's restart then stages
    // while B is half way through.
    serve(content_);
    std::filesystem::path first;
    ASSERT_EQ(run_job(entry("/file", 1024, sha256_hex(content_)), &first), "done");

    std::string second_result;
    std::filesystem::path second;
    // Download B runs on its own thread against /stalled and blocks half way until release_ is
    // set.
    std::thread other([&] {
        second_result = run_job(entry("/stalled", second_.size(), sha256_hex(second_)), &second);
    });
    const auto half_way = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits up to 20 seconds for B's file to appear next to A's, which means B is now stalled half
    // way.
    while (downloads().size() < 2 && std::chrono::steady_clock::now() < half_way) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(downloads().size(), 2u) << "the second download has a file of its own";
    EXPECT_EQ(read_file_bytes(first), content_) << "the first download was touched";
    const auto staged = dir_ / "program.new";
    const PlatformEntry first_entry = entry("/file", 1024, sha256_hex(content_));
    // Staging copies A's file to program.new while B is still writing. error_of gives nullopt on
    // success, and A's file is still in place afterwards.
    EXPECT_EQ(test::error_of(stage_update(first, staged, first_entry)), std::nullopt);
    // Lets /stalled send the rest, so B can finish and the thread can be joined.
    release_ = true;
    other.join();

    EXPECT_EQ(second_result, "done");
    // Each download got a file of its own, and each holds exactly its own bytes.
    EXPECT_NE(first, second);
    EXPECT_EQ(read_file_bytes(staged), content_);
    EXPECT_EQ(read_file_bytes(first), content_);
    EXPECT_EQ(read_file_bytes(second), second_);
}

TEST_F(UpdateDownloadTest, BrokenBodyLeavesNoPartialFile) {
    // The connection closes after 512 of 1024 bytes. The read error is reported, and the partial
    // file is removed.
    EXPECT_EQ(run_job(entry("/broken", 1024, sha256_hex(content_))),
              "读取下载数据失败: error decoding response body");
    EXPECT_TRUE(downloads().empty());
}

TEST_F(UpdateDownloadTest, AnEndlessBodyStopsOnceItPassesTheAnnouncedSize) {
    // 79 bytes announced; the server would send for ever.
    const std::string result = run_job(entry("/endless", 79, sha256_hex("")));
    // The job stops once the bytes received exceed the 79 announced, and reports them in the
    // size-mismatch format.
    EXPECT_TRUE(result.starts_with("下载大小不符：")) << result;
    EXPECT_TRUE(result.ends_with(" != 79")) << result;
    const uint64_t got = std::stoull(result.substr(std::string("下载大小不符：").size()));
    EXPECT_GT(got, 79u);
    // The size is checked per received chunk, so the job stops at most one 64 KiB block past 79
    // bytes.
    EXPECT_LE(got, 79u + 64 * 1024) << "stopped within one chunk of the size";
    EXPECT_TRUE(downloads().empty());
    // Far below the server's 256 MiB cap, which shows the job dropped the connection instead of
    // draining it.
    EXPECT_LT(endless_sent_.load(), 64u << 20) << "the transfer went on past the size";
}

TEST_F(UpdateDownloadTest, TheSizeBasedTimeLimitReplacesTheClientsLimit) {
    // A client whose own limit is far shorter than the headers' delay: the download ends
    // well only when its own (at least 600 s) limit is the one the request runs under.
    auto quick =
        HttpClient::build(HttpClientOptions{"update-test", std::chrono::milliseconds(300)});
    ASSERT_TRUE(quick);
    client_ = *quick;
    const std::string body = "late but whole";
    serve_late_ = body;
    std::filesystem::path file;
    // This passes only if the request runs under the job's own size-based limit of at least 600 s,
    // not the client's 300 ms.
    EXPECT_EQ(run_job(entry("/late", body.size(), sha256_hex(body)), &file), "done");
    EXPECT_EQ(read_file_bytes(file), body);
}

TEST_F(UpdateDownloadTest, LargeBodyIsStreamedNotHeld) {
    Sha256 hash;
    // Hashes the same 1024 blocks the server will send, without building the 64 MiB body in
    // memory.
    for (size_t sent = 0; sent < kLargeTotal; sent += large_block_.size())
        hash.update(large_block_);
    const std::string digest = hash.hex_digest();

    // Taken before the job starts. The job's heap peak must stay below this plus 16 MiB, a quarter
    // of the body.
    const size_t before = heap_in_use();
    std::filesystem::path file;
    EXPECT_EQ(run_job(entry("/large", kLargeTotal, digest), &file), "done");
    EXPECT_EQ(std::filesystem::file_size(file), kLargeTotal);
    // A nonzero peak shows that the server's sampler actually ran.
    EXPECT_GT(peak_.load(), 0u);
    EXPECT_LT(peak_.load(), before + kLargeTotal / 4)
        << "heap grew from " << before << " to " << peak_.load();
}

}  // namespace
}  // namespace trelvo
