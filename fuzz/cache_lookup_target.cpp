// A cache file as the page fetch finds it on disk: the input is written as the cached file
// of a URL whose server is closed, so a miss ends at once with a connection error.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/site_config.h"
#include "platform/http_client.h"
#include "scraper/page_cache.h"

namespace {

struct Setup {
    std::filesystem::path dir;
    std::shared_ptr<trelvo::HttpClient> client;

    Setup() {
        char pattern[] = "/tmp/trelvo_fuzz_cache_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) std::abort();
        dir = made;
        auto built = trelvo::HttpClient::build({"fuzz", std::chrono::seconds(2)});
        if (!built) std::abort();
        client = *built;
    }
    ~Setup() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    static const trelvo::SiteConfig site{"https://q.example", "q.example", "https://www.p.example",
                                         "p.example", ""};
    // Port 1 on the loopback: nothing listens, so a miss is refused without leaving the host.
    static const std::string url = "http://127.0.0.1:1/page";
    const auto path = trelvo::cache_file_path(setup.dir, url);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // A clock one hour past a cachedAt of 1,000,000,000,000 ms: both sides of the bound.
    auto now = [] { return uint64_t{1'000'003'600'000}; };
    (void)trelvo::fetch_page_cached(*setup.client, setup.dir, url, site, now);
    return 0;
}
