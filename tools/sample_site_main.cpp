// Serves the sample site until SIGINT or SIGTERM:
//   trelvo-sample-site [--quote-port N] [--second-port N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sample_site.h"

namespace {

// Accepts only a whole decimal number from 0 to 65535, so "80x", an empty string and "-1" are
// rejected; 0 asks for a free port.
bool parse_port(const char* text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // These defaults do not clash, since "18080" does not begin with "18081".
    int quote_port = 18080;
    int second_port = 18081;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        int* target = arg == "--quote-port"    ? &quote_port
                      : arg == "--second-port" ? &second_port
                                               : nullptr;
        // An unknown argument, a flag without a value or a bad number prints the usage line and
        // exits with 2; ++i consumes the value.
        if (target == nullptr || i + 1 == argc || !parse_port(argv[++i], *target)) {
            std::fprintf(stderr, "usage: %s [--quote-port N] [--second-port N]\n", argv[0]);
            return 2;
        }
    }

    // Blocked before the server threads exist, so only sigwait below sees the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto site = trelvo::sample::SampleSite::start(quote_port, second_port);
    if (!site) {
        std::fprintf(stderr, "Error: %s\n", site.error().c_str());
        return 1;
    }
    std::printf("quote site:  %s\nsecond site: %s\n", (*site)->quote_origin().c_str(),
                (*site)->second_origin().c_str());
    std::printf("verification page on/off: %s/_sample/verify?on=1 (or on=0)\n",
                (*site)->quote_origin().c_str());
    std::fflush(stdout);

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives.
    sigwait(&signals, &received);
    // Destroys the site, which stops and joins both server threads before main returns.
    site->reset();
    return 0;
}
