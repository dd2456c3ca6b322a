/*
 * Tests the update check job end to end: a local HTTP server answers the manifest request with a
 * body the test chooses, the job runs against it, and its single channel message is compared with
 * an expected result. A result is either no update, the decoded platform entry, or an error text,
 * and describe turns both sides into one string so that a mismatch prints readably. The manifest
 * cases are built around the running executable's modification time, because the job compares the
 * entry's mtime with it. Two tests call decode_manifest directly so they can fix the local time at
 * 0 or choose the platform key.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <variant>

#include "common/channel.h"
#include "platform/http_client.h"
#include "platform/os.h"
#include "support/local_server.h"
#include "update/update_jobs.h"

namespace trelvo {
namespace {

using Result = std::variant<WorkerMsg::NoUpdate, PlatformEntry, std::string>;

// A 64-character lower-case hex digest. The cases change its length and letter case to find which
// digests the check accepts.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// The same digest in upper case. The check accepts it and returns it exactly as sent, as the
// "upper-case digest" case shows.
const std::string kUpperDigest = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";

// Copies the build's key into a std::string so that it can be concatenated into manifests and
// error texts.
std::string platform_key() {
    return std::string(update_platform_key());
}

// Puts one entry's JSON text under this build's key. For example, on a Linux build the entry null
// gives {"version":"2.0","platforms":{"linux":null}}.
std::string manifest(const std::string& entry) {
    return R"({"version":"2.0","platforms":{")" + platform_key() + R"(":)" + entry + "}}";
}

// Builds an object-form entry with a fixed file, size and url. `extra` is inserted just before the
// closing brace, so a case can add unknown keys or repeat a key; the repeated-sha256 case shows
// that the later value wins.
std::string object_entry(int64_t mtime, const std::string& digest, const std::string& extra = "") {
    return R"({"url":"https://example.invalid/app","file":"app","size":1024,"mtime":)" +
           std::to_string(mtime) + R"(,"sha256":")" + digest + "\"" + extra + "}";
}

// The entry the job must return for an object_entry with the same mtime and digest. The field
// order file, mtime, size, sha256, url matches the five-element array form.
PlatformEntry entry_of(int64_t mtime, const std::string& digest) {
    return PlatformEntry{"app", mtime, 1024, digest, "https://example.invalid/app"};
}

// The text reported when the platform's entry is found but fails to decode: a fixed prefix
// followed by the decoder's own message.
std::string entry_error(const std::string& text) {
    return "manifest 条目解析失败: " + text;
}

// One manifest body and the result the job must report for it. The name is streamed into the
// failure message.
struct Case {
    std::string name;
    std::string body;
    Result expected;
};

// Every case is relative to the running program's modification time, which the check reads.
std::vector<Case> cases(int64_t local) {
    // Every whole-body failure gets this one text, whatever broke the JSON. The cut and endless
    // bodies in a later test get it too.
    const std::string parse_error = "manifest 解析失败: error decoding response body";
    // Reported whenever the path platforms, then this key, cannot be followed: the top level or
    // platforms is not an object, or the key is absent.
    const std::string no_platform = "manifest 无 " + platform_key() + " 平台";
    // An entry one millisecond newer than the local time, which is the smallest difference that
    // offers an update.
    const std::string newer = object_entry(local + 1, kDigest);
    // An update is offered only when mtime is strictly greater than local and the digest has
    // exactly 64 characters. Equal or older mtimes and 63- or 65-character digests give no update,
    // not an error. Numbers past 64 bits are read as floats, as the 18446744073709552000.0 text
    // shows. Array elements are checked in order before the length. Missing fields are named in
    // the order file, mtime, size. With url 5 and mtime null, mtime's error is the one reported,
    // even though url comes first in the document.
    return {
        {"same mtime", manifest(object_entry(local, kDigest)), WorkerMsg::NoUpdate{}},
        {"one ms newer", manifest(newer), entry_of(local + 1, kDigest)},
        {"older", manifest(object_entry(local - 1, kDigest)), WorkerMsg::NoUpdate{}},
        {"63-char digest", manifest(object_entry(local + 1, kDigest.substr(1))),
         WorkerMsg::NoUpdate{}},
        {"65-char digest", manifest(object_entry(local + 1, kDigest + "0")), WorkerMsg::NoUpdate{}},
        {"upper-case digest", manifest(object_entry(local + 1, kUpperDigest)),
         entry_of(local + 1, kUpperDigest)},
        {"array form",
         manifest(R"(["app",)" + std::to_string(local + 1) + R"(,1024,")" + kDigest +
                  R"(","https://example.invalid/app"])"),
         entry_of(local + 1, kDigest)},
        {"unknown keys skipped, repeated key keeps the last",
         manifest(object_entry(local + 1, "short", R"(,"sha256":")" + kDigest + R"(","x":[{}])")),
         entry_of(local + 1, kDigest)},
        {"garbage under other platforms and keys",
         R"({"extra":[1,{"a":null}],"platforms":{"aaa":[1,2],"win32x":"junk",")" + platform_key() +
             R"(":)" + newer + R"(,"zzz":{"mtime":1.5}}})",
         entry_of(local + 1, kDigest)},
        {"whitespace around the value", " \t\r\n" + manifest(newer) + " \t\r\n",
         entry_of(local + 1, kDigest)},
        // Parse failures.
        {"trailing text", manifest(newer) + "x", parse_error},
        {"two values", manifest(newer) + "{}", parse_error},
        {"byte-order mark", "\xEF\xBB\xBF" + manifest(newer), parse_error},
        {"NUL byte and text after the value", manifest(newer) + std::string(1, '\0') + "x",
         parse_error},
        {"empty body", "", parse_error},
        {"number too large for a double",
         manifest(object_entry(local + 1, kDigest, ",\"n\":1e400")), parse_error},
        {"invalid UTF-8 in a string", manifest(object_entry(local + 1, kDigest, ",\"n\":\"\xC3\"")),
         parse_error},
        {"nested deeper than any manifest",
         manifest(object_entry(local + 1, kDigest,
                               ",\"n\":" + std::string(40, '[') + std::string(40, ']'))),
         parse_error},
        {"a million unclosed brackets", std::string(1'000'000, '['), parse_error},
        // Lookup.
        {"top-level array", "[" + manifest(newer) + "]", no_platform},
        {"platforms is an array", R"({"platforms":[)" + newer + "]}", no_platform},
        {"no platforms", R"({"platform":{}})", no_platform},
        {"no entry for this platform", R"({"platforms":{"other":)" + newer + "}}", no_platform},
        {"entry is null", manifest("null"),
         entry_error("invalid type: null, expected struct PlatformEntry")},
        {"entry is a string", manifest(R"("a\"b")"),
         entry_error("invalid type: string \"a\"b\", expected struct PlatformEntry")},
        // Object form.
        {"mtime 1.0", manifest(object_entry(0, kDigest, ",\"mtime\":1.0")),
         entry_error("invalid type: floating point `1.0`, expected i64")},
        {"mtime 1e3", manifest(R"({"mtime":1e3})"),
         entry_error("invalid type: floating point `1000.0`, expected i64")},
        {"mtime above i64", manifest(R"({"mtime":9223372036854775808})"),
         entry_error("invalid value: integer `9223372036854775808`, expected i64")},
        {"mtime beyond 64 bits", manifest(R"({"mtime":18446744073709551616})"),
         entry_error("invalid type: floating point `18446744073709552000.0`, expected i64")},
        {"mtime as text", manifest(R"({"mtime":"5"})"),
         entry_error("invalid type: string \"5\", expected i64")},
        {"size -1", manifest(object_entry(local + 1, kDigest, ",\"size\":-1")),
         entry_error("invalid value: integer `-1`, expected u64")},
        {"size 1.5", manifest(R"({"size":1.5})"),
         entry_error("invalid type: floating point `1.5`, expected u64")},
        {"size 0.0000001", manifest(R"({"size":1e-7})"),
         entry_error("invalid type: floating point `0.0000001`, expected u64")},
        {"size -2.5e2", manifest(R"({"size":-2.5e2})"),
         entry_error("invalid type: floating point `-250.0`, expected u64")},
        {"sha256 true", manifest(R"({"sha256":true})"),
         entry_error("invalid type: boolean `true`, expected a string")},
        {"file false", manifest(R"({"file":false})"),
         entry_error("invalid type: boolean `false`, expected a string")},
        {"file array", manifest(R"({"file":[]})"),
         entry_error("invalid type: sequence, expected a string")},
        {"file object", manifest(R"({"file":{}})"),
         entry_error("invalid type: map, expected a string")},
        {"file null", manifest(R"({"file":null})"),
         entry_error("invalid type: null, expected a string")},
        {"empty object", manifest("{}"), entry_error("missing field `file`")},
        {"only file and url", manifest(R"({"file":"a","url":"b"})"),
         entry_error("missing field `mtime`")},
        {"missing size before sha256", manifest(R"({"file":"a","mtime":1,"url":"b"})"),
         entry_error("missing field `size`")},
        {"bad url and no file", manifest(R"({"url":5})"),
         entry_error("invalid type: integer `5`, expected a string")},
        {"keys in byte order", manifest(R"({"url":5,"size":"x","mtime":null})"),
         entry_error("invalid type: null, expected i64")},
        {"negative mtime is fine", manifest(object_entry(-5, kDigest)), WorkerMsg::NoUpdate{}},
        // Array form.
        {"six elements",
         manifest(R"(["app",1,1024,")" + kDigest + R"(","https://example.invalid/app",null])"),
         entry_error("invalid length 6, expected fewer elements in array")},
        {"three elements", manifest(R"(["app",1,1024])"),
         entry_error("invalid length 3, expected struct PlatformEntry with 5 elements")},
        {"empty array", manifest("[]"),
         entry_error("invalid length 0, expected struct PlatformEntry with 5 elements")},
        {"bad element before the short length", manifest(R"(["app","1"])"),
         entry_error("invalid type: string \"1\", expected i64")},
        {"bad fifth element of six", manifest(R"(["app",1,1024,"d",5,6])"),
         entry_error("invalid type: integer `5`, expected a string")},
    };
}

// Flattens a result into one string. Errors get an "error: " prefix, which is why later tests
// compare against texts that start with it.
std::string describe(const Result& result) {
    if (std::holds_alternative<WorkerMsg::NoUpdate>(result)) return "no update";
    if (auto* text = std::get_if<std::string>(&result)) return "error: " + *text;
    // After the two checks above, the variant can only hold the entry.
    const auto& e = std::get<PlatformEntry>(result);
    return "entry " + e.file + " " + std::to_string(e.mtime) + " " + std::to_string(e.size) + " " +
           e.sha256 + " " + e.url;
}

// Serves a manifest at /download/manifest.json and points site_.quote_origin at the server, so
// each run_job asks this server for the manifest.
class UpdateCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler runs on the server's thread. It holds mutex_ while it reads status_ and
        // body_, because serve writes them from the test thread.
        server_.server().Get("/download/manifest.json",
                             [this](const httplib::Request&, httplib::Response& res) {
                                 std::lock_guard lock(mutex_);
                                 res.status = status_;
                                 answer(res);
                             });
        server_.start();
        site_.quote_origin = server_.origin();
        // A client with a five-second limit, so a server that misbehaves cannot hold a test up for
        // long.
        auto client = HttpClient::build(HttpClientOptions{"update-test", std::chrono::seconds(5)});
        ASSERT_TRUE(client) << client.error();
        client_ = *client;
    }

    // Replaces the status and body under the handler's mutex, so the next request sees both new
    // values together.
    void serve(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }

    // How answer sends body_: all at once, as whitespace without end, or announced in full but cut
    // off half way.
    enum class Body { whole, endless, cut };

    // Called with mutex_ held. body_ is copied first because the cut provider captures its own
    // copy and runs after the handler has returned and the lock is gone.
    void answer(httplib::Response& res) {
        const std::string body = body_;
        switch (body_kind_) {
            case Body::whole:
                res.set_content(body, "application/json");
                break;
            // Whitespace is valid around a JSON value, so the parser cannot fail early on it. Only
            // a limit on how much is read can end this body.
            case Body::endless:
                // Whitespace for ever (up to a bound that keeps a broken test finite).
                res.set_chunked_content_provider("application/json",
                                                 [this, block = std::string(65536, ' ')](
                                                     size_t offset, httplib::DataSink& sink) {
                                                     // The 256 MiB cap ends a run whose job never stops
                                                     // reading. sent_ keeps the last offset so the test
                                                     // can see how far the job read.
                                                     if (offset > (256u << 20)) return false;
                                                     sent_ = offset;
                                                     return sink.write(block.data(), block.size());
                                                 });
                break;
            case Body::cut:
                // Announces the whole manifest, sends half, and closes.
                res.set_content_provider(body.size(), "application/json",
                                         [body](size_t offset, size_t, httplib::DataSink& sink) {
                                             // Any second call ends the response. A 200-byte body
                                             // is announced as 200 bytes, but only 100 are sent.
                                             if (offset > 0) return false;
                                             return sink.write(body.data(), body.size() / 2);
                                         });
                break;
        }
    }

    // Runs the job to its end and returns its one message.
    Result run_job() {
        // The job runs on this thread to its end, so its message is already queued and try_recv
        // does not need to wait.
        auto [sender, receiver] = make_channel<WorkerMsg>();
        // site_ is passed on each call, so a quote_origin changed between runs applies to the next
        // run.
        update_check_job({sender, client_, nullptr, site_});
        auto msg = receiver.try_recv();
        // Problems come back as text results, so they show up in the describe comparison next to
        // the expected value.
        if (!msg) return std::string("no message");
        EXPECT_FALSE(receiver.try_recv()) << "more than one message";
        auto* check = std::get_if<WorkerMsg::UpdateCheck>(&msg->payload);
        if (!check) return std::string("wrong variant");
        return check->result;
    }

    SiteConfig site_;
    std::shared_ptr<HttpClient> client_;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    Body body_kind_ = Body::whole;
    // Atomic because the server thread writes it and the test thread reads it.
    std::atomic<size_t> sent_{0};
    test::LocalServer server_;  // last: stopped before what its handlers use goes away
};

// Runs every manifest case through the real request path, one server and one fixture for all of
// them.
TEST_F(UpdateCheckTest, ManifestCasesThroughTheJob) {
    auto exe = os::executable_path();
    ASSERT_TRUE(exe);
    const int64_t local = os::file_mtime_ms(*exe);
    // A positive local time is needed because the check treats 0 as unknown (see
    // UnknownLocalTimeOffersEveryPositiveEntry).
    ASSERT_GT(local, 0);
    for (const auto& c : cases(local)) {
        serve(200, c.body);
        // serve swaps the body before each case; the streamed name identifies which case failed.
        EXPECT_EQ(describe(run_job()), describe(c.expected)) << c.name;
    }
}

// A non-success status is reported with its code and reason phrase. An unknown code such as 599
// gets a placeholder reason, and its body is ignored even though it is a valid manifest.
TEST_F(UpdateCheckTest, RequestAndStatusFailures) {
    serve(404, "not here");
    EXPECT_EQ(describe(run_job()), "error: manifest HTTP 404 Not Found");
    serve(599, manifest(object_entry(1, kDigest)));
    EXPECT_EQ(describe(run_job()), "error: manifest HTTP 599 <unknown status code>");

    // Nothing listens on the port any more.
    site_.quote_origin = "http://127.0.0.1:1";
    // Port 1 has nothing listening. The operating system's wording varies, so only the prefix is
    // checked.
    std::string text = describe(run_job());
    EXPECT_TRUE(text.starts_with("error: manifest 请求失败: ")) << text;
}

// A cut or endless body is reported with the same text as malformed JSON.
TEST_F(UpdateCheckTest, BodiesThatBreakOrNeverEndAreUnreadableManifests) {
    const std::string unreadable = "error: manifest 解析失败: error decoding response body";
    serve(200, manifest(object_entry(1, kDigest)));
    body_kind_ = Body::cut;
    EXPECT_EQ(describe(run_job()), unreadable);

    body_kind_ = Body::endless;
    EXPECT_EQ(describe(run_job()), unreadable);
    // 64 MiB is far below the server's 256 MiB cap, so passing shows the check stops reading on
    // its own.
    EXPECT_LT(sent_.load(), 64u << 20) << "the check read on past any manifest's size";
}

TEST(UpdateCheck, UnknownLocalTimeOffersEveryPositiveEntry) {
    // The check uses 0 when the program's own time cannot be read.
    auto offered = decode_manifest(manifest(object_entry(1, kDigest)), update_platform_key(), 0);
    // With local time 0, mtime 1 is offered and mtime 0 is not, because the comparison is strictly
    // greater.
    EXPECT_EQ(describe(offered.result), describe(entry_of(1, kDigest)));
    auto not_offered =
        decode_manifest(manifest(object_entry(0, kDigest)), update_platform_key(), 0);
    EXPECT_EQ(describe(not_offered.result), "no update");
}

// Each build has its own platform key.
TEST(UpdateCheck, PlatformKeyOfThisBuild) {
#ifdef _WIN32
    EXPECT_EQ(update_platform_key(), "win32");
#else
    EXPECT_EQ(update_platform_key(), "linux");
    // decode_manifest takes the key as an argument, so a manifest with only a win32 entry gives
    // the no-platform error when asked for linux.
    auto result = decode_manifest(R"({"platforms":{"win32":["a",9,1,"d","u"]}})", "linux", 0);
    EXPECT_EQ(describe(result.result), "error: manifest 无 linux 平台");
#endif
}

}  // namespace
}  // namespace trelvo
