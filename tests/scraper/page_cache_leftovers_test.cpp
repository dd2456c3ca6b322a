/*
 * Checks the clean-up of temporary files that the file replacement leaves in a cache folder. A
 * file is removed only if its name follows the replacement's temporary pattern around a cache file
 * name and it is older than kCacheLeftoverAge. replace_file_target decides whether a name fits
 * that pattern. A second test shows that the first cached fetch into a folder runs this clean-up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os.h"
#include "scraper/page_cache.h"
#include "support/local_server.h"
#include "support/test_folders.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A temporary name as the file replacement makes it for `target` (suffix chosen here).
std::string temp_name(const std::string& target, const std::string& suffix = "k3x9q0abz7m2") {
#ifdef _WIN32
    (void)suffix;
    // On Windows the pattern has a fixed form, and the suffix argument is not used.
    return target + ".4242.123456789.tmp";
#else
    // On other systems the temporary name is a dot, the target, a dot and a twelve-character
    // suffix.
    return "." + target + "." + suffix;
#endif
}

void plant(const fs::path& path, fs::file_time_type written) {
    // The content does not matter; only the name and the modification time decide whether the file
    // is removed.
    std::ofstream(path, std::ios::binary) << "partial";
    fs::last_write_time(path, written);
}

TEST(ReplaceFileTarget, ReadsOnlyTheNamesTheReplacementMakes) {
    EXPECT_EQ(os::replace_file_target(temp_name("0123456789abcdef.json")), "0123456789abcdef.json");
#ifndef _WIN32
    // Each name fails in one way: an 11-character suffix, an uppercase letter, no leading dot, an
    // extra ".bak", a dash for the dot, an empty target, or an empty string.
    for (const char* name : {".0123456789abcdef.json.abcdefghijk", ".x.abcdefghijkL",
                             "0123456789abcdef.json.abcdefghijkl", ".x.abcdefghijkl.bak",
                             ".x-abcdefghijkl", "..abcdefghijkl", ""}) {
        EXPECT_EQ(os::replace_file_target(name), std::nullopt) << name;
    }
#endif
}

TEST(CacheLeftovers, OnlyOldTemporaryFilesOfCacheFilesGo) {
    test::TempDir dir("trelvo_leftovers");
    const auto now = fs::file_time_type::clock::now();
    // One minute past the age limit, so old is just over the threshold.
    const auto old = now - kCacheLeftoverAge - 1min;
    struct Planted {
        std::string name;
        fs::file_time_type written;
        bool removed;
    };
    const std::vector<Planted> planted = {
        {temp_name("0123456789abcdef.json"), old, true},
        {temp_name("fedcba9876543210.json", "000000000000"), now - 1h, true},
        // Still being written, perhaps by another copy of the program.
        {temp_name("00000000000000aa.json", "zzzzzzzzzzzz"), now - 1min, false},
        // Cache files, however old.
        {"0123456789abcdef.json", old, false},
        // Look-alikes: not a cache file's name inside, or not the replacement's pattern.
        {temp_name("0123456789ABCDEF.json"), old, false},
        {temp_name("0123456789abcdef.txt"), old, false},
        {temp_name("0123456789abcde.json"), old, false},
        {temp_name("trelvo_update.tmp"), old, false},
        {"x" + temp_name("0123456789abcdef.json"), old, false},
        {temp_name("0123456789abcdef.json") + ".bak", old, false},
        {"notes.txt", old, false},
    };
    for (const auto& p : planted) plant(dir.path() / p.name, p.written);
    // A folder and a link under a leftover's name stay, and so does what the link names.
    const fs::path folder = dir.path() / temp_name("1111111111111111.json");
    fs::create_directory(folder);
    const fs::path outside = dir.path() / "outside.txt";
    plant(outside, old);
    const fs::path link = dir.path() / temp_name("2222222222222222.json");
    std::error_code link_error;
    // Making links may not be allowed here, so any error is captured and the link check is
    // skipped.
    fs::create_symlink(outside, link, link_error);

    remove_cache_leftovers(dir.path());

    for (const auto& p : planted) {
        EXPECT_EQ(fs::exists(dir.path() / p.name), !p.removed) << p.name;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::exists(outside));
    if (!link_error) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    }
    // A missing folder is no error.
    remove_cache_leftovers(dir.path() / "missing");
}

TEST(CacheLeftovers, TheFirstCacheWriteOfAFolderClearsThem) {
    test::TempDir dir("trelvo_leftovers");
    const fs::path leftover = dir.path() / temp_name("0123456789abcdef.json");
    // The leftover is planted as too old before the first fetch into this folder.
    plant(leftover, fs::file_time_type::clock::now() - kCacheLeftoverAge - 1min);

    test::LocalServer server;
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>page</p>", "text/html");
    });
    server.start();
    auto client = HttpClient::build({.user_agent = "trelvo-test/1.0", .time_limit = 5s});
    ASSERT_TRUE(client.has_value());
    SiteConfig site;
    site.quote_origin = "https://quote.example";
    auto fetched = fetch_page_cached(**client, dir.path(), server.url("/page"), site);
    ASSERT_TRUE(fetched.has_value()) << fetched.error().text;
    // The leftover is gone and the fetched page's cache file now exists, so the first cache write
    // into the folder cleared it.
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(cache_file_path(dir.path(), server.url("/page"))));
}

}  // namespace
}  // namespace trelvo
