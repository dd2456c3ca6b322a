// Runs a fuzz target over files and folders of inputs, as CI does with the seeds and the
// regressions: any crash or sanitizer report fails the run, and so does any input that
// takes longer than the time bound, so slowness is caught like a crash. The bound is on CPU
// time and wide: a loaded machine still inflates CPU time (shared caches, page faults), and
// the sanitized build decodes a legitimate 40-megapixel seed in about 1 s, while the
// blow-ups the regressions guard against cost minutes there. Speed itself is measured in
// bench/, not here.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr auto kSlowInput = std::chrono::seconds(5);

std::chrono::nanoseconds cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& arg) {
    std::vector<std::filesystem::path> out;
    if (std::filesystem::is_directory(arg)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
            if (entry.is_regular_file()) out.push_back(entry.path());
        }
        std::sort(out.begin(), out.end());
    } else {
        out.push_back(arg);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    size_t count = 0;
    size_t slow = 0;
    std::chrono::nanoseconds slowest{};
    std::string slowest_name;
    for (int i = 1; i < argc; ++i) {
        for (const auto& path : inputs_of(argv[i])) {
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 2;
            }
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            const auto start = cpu_now();
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            const auto took = cpu_now() - start;
            ++count;
            if (took > slowest) {
                slowest = took;
                slowest_name = path.string();
            }
            if (took > kSlowInput) {
                ++slow;
                std::fprintf(
                    stderr, "SLOW: %s took %lld ms of CPU time\n", path.c_str(),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
            }
        }
    }
    std::printf("%zu inputs, %zu slow; slowest %lld ms of CPU time (%s)\n", count, slow,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()),
                slowest_name.c_str());
    return slow == 0 && count > 0 ? 0 : 1;
}
