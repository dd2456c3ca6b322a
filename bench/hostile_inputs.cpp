// Time and peak memory of the hostile inputs kept as fuzz regressions: nested blocks,
// nested text, tiny pictures declaring huge sizes, a tall picture scaled to an icon, deeply
// nested JSON. Goal: each costs at
// most a fraction of a second and tens of megabytes (pictures and JSON: 50 ms, 64 MB).
// Generated pages of open formatting elements followed by paragraphs (the parser looks down
// past all of them at every paragraph), run as the loaders run them (refused or parsed,
// "_loader") and, where it ends in seconds, as a bare parse ("_bare"). Goal: any page up to
// the 32 MiB body bound is refused or parsed within 2 s.
// After the usual table, one line per input: median time and the peak memory one run adds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/site_config.h"
#include "platform/html.h"
#include "platform/image_codec.h"
#include "scraper/page_cache.h"
#include "scraper/page_parsers.h"
#include "update/update_jobs.h"

namespace {

std::string corpus_file(const std::string& name) {
    std::ifstream in(std::string(TRELVO_FUZZ_CORPUS_DIR) + "/" + name, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
}

// `open` tags numbered 0, 1, ... (distinct attributes, so the parser merges none), then
// `paragraphs` of "<p>x</p>", repeated until the page holds at least `bytes`.
std::string formatting_then_paragraphs(size_t open, size_t paragraphs, size_t bytes = 0) {
    std::string unit;
    for (size_t i = 0; i < open; ++i) unit += "<b id=" + std::to_string(i) + ">";
    for (size_t i = 0; i < paragraphs; ++i) unit += "<p>x</p>";
    std::string page = unit;
    while (page.size() < bytes) page += unit;
    return page;
}

// As the page loaders do it.
void refuse_or_parse(const std::string& html) {
    if (!trelvo::html_parse_refusal(html)) trelvo::parse_forum_thread(html);
}

std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Input {
    std::string name;
    std::function<void()> run;
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = [] {
        static const std::string nested_t_f = corpus_file("html/regress_nested_t_f_2300.html");
        static const std::string nested_entry =
            corpus_file("html/regress_nested_entry_content_2300.html");
        static const std::string nested_text =
            corpus_file("html/regress_nested_divs_8000_text.html");
        static const std::string jpeg = corpus_file("image/regress_progressive_65000x2000.jpg");
        static const std::string png = corpus_file("image/regress_png_11000x11000.png");
        static const std::string tall = corpus_file("image/regress_tall_rle4.bmp");
        static const std::string brackets(1'000'000, '[');
        static const std::string b16k = formatting_then_paragraphs(16'000, 2'000);
        static const std::string b8k = formatting_then_paragraphs(8'000, 2'000);
        static const std::string b64k = formatting_then_paragraphs(64'000, 8'000);
        static const std::string b_cap = formatting_then_paragraphs(16'000, 2'000, 32 << 20);
        static const std::string flat_1m = formatting_then_paragraphs(0, 130'000);
        static const std::string flat_cap = formatting_then_paragraphs(0, 4'200'000);
        static const trelvo::SiteConfig site{"https://q.example", "q.example",
                                             "https://www.p.example", "p.example", ""};
        return std::vector<Input>{
            {"nested_t_f_2300", [] { trelvo::parse_forum_thread(nested_t_f); }},
            {"nested_entry_content_2300", [] { trelvo::parse_article_page(nested_entry, site); }},
            {"nested_divs_8000_text_20k", [] { trelvo::parse_forum_thread(nested_text); }},
            {"progressive_jpeg_65000x2000", [] { (void)trelvo::decode_image(bytes_of(jpeg)); }},
            {"png_11000x11000", [] { (void)trelvo::decode_image(bytes_of(png)); }},
            {"tall_rle4_bmp_to_icon",
             [] {
                 auto image = trelvo::decode_image(bytes_of(tall));
                 if (image) trelvo::resize_image(*image, 100, 100);
             }},
            {"b16000_p2000_bare", [] { trelvo::parse_forum_thread(b16k); }},
            {"b16000_p2000_loader", [] { refuse_or_parse(b16k); }},
            {"b8000_p2000_bare", [] { trelvo::parse_forum_thread(b8k); }},
            {"b8000_p2000_loader", [] { refuse_or_parse(b8k); }},
            {"b64000_p8000_loader", [] { refuse_or_parse(b64k); }},
            {"b16000_p2000_32MiB_loader", [] { refuse_or_parse(b_cap); }},
            {"flat_1MiB_paragraphs_loader", [] { refuse_or_parse(flat_1m); }},
            {"flat_32MiB_paragraphs_loader", [] { refuse_or_parse(flat_cap); }},
            {"cache_file_1M_brackets", [] { (void)trelvo::parse_cache_file(brackets); }},
            {"manifest_1M_brackets",
             [] { trelvo::decode_manifest(brackets, trelvo::update_platform_key(), 0); }},
        };
    }();
    return all;
}

long rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Peak resident memory one run adds, in MiB, measured in a child so runs do not share a peak.
double peak_mib(const Input& input) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        const long before = rss_kb();
        input.run();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long added = usage.ru_maxrss - before;
        ssize_t ignored = write(fds[1], &added, sizeof added);
        (void)ignored;
        _exit(0);
    }
    long added = -1;
    if (read(fds[0], &added, sizeof added) != sizeof added) added = -1;
    waitpid(child, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    return added < 0 ? -1 : added / 1024.0;
}

void BM_Hostile(benchmark::State& state, const Input* input) {
    for (auto _ : state) input->run();
}

class PeakReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            ms_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Input& input : inputs()) {
            auto it = ms_.find("BM_Hostile/" + input.name);
            if (it == ms_.end()) continue;
            std::printf("%-30s %10.2f ms %10.1f MiB peak\n", input.name.c_str(), it->second,
                        peaks_[input.name]);
        }
    }

    // Measured before any benchmark runs: memory the benchmarks freed but the allocator
    // kept would hide a later run's growth.
    std::map<std::string, double> peaks_;

  private:
    std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Input& input : inputs()) {
        benchmark::RegisterBenchmark(("BM_Hostile/" + input.name).c_str(), BM_Hostile, &input)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PeakReporter reporter;
    for (const Input& input : inputs()) reporter.peaks_[input.name] = peak_mib(input);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
