// Article page from bytes to QuotePage, against gumbo's bare parse of the same bytes.
// Goal: the whole loader costs at most 1.05x the bare parse and destroy.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdio>
#include <map>
#include <string>

#include "benchmark_pages.h"
#include "common/site_config.h"
#include "scraper/page_parsers.h"

namespace {

// The same site configuration is used for every iteration; only parse_article_page reads it.
trelvo::SiteConfig bench_site() {
    return {"https://q.example", "q.example", "https://www.plimo.example", "plimo.example", ""};
}

// `lines` keeps the line count of the last iteration's page. The bytes figure is iterations times
// page size, so throughput is reported alongside time.
void BM_ArticleLoader(benchmark::State& state) {
    const std::string& html = trelvo::bench::synthetic_article();
    auto site = bench_site();
    size_t lines = 0;
    for (auto _ : state) {
        // The page is destroyed at the end of each iteration, so the loader's time includes
        // teardown, like the bare parse's destroy.
        trelvo::QuotePage page = trelvo::parse_article_page(html, site);
        lines = page.lines.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["lines"] = double(lines);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

void BM_GumboBareParse(benchmark::State& state) {
    const std::string& html = trelvo::bench::synthetic_article();
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // as the HTML adapter parses
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
        benchmark::DoNotOptimize(output);
        // Destroying inside the loop keeps parse and free in the timed cost, matching the loader
        // side.
        gumbo_destroy_output(&options, output);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

BENCHMARK(BM_ArticleLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboBareParse)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the loader's cost as a multiple of the bare parse.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median counts; otherwise the single run.
        for (const auto& run : runs) {
            const std::string& name = run.run_name.function_name;
            // A median, once seen, wins. Plain iteration runs fill in the time only until a median
            // for that name arrives. Without repetitions the single run stands.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                ms_[name] = run.GetAdjustedRealTime();
                medians_[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
                ms_[name] = run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Times are in milliseconds because both benchmarks set that unit.
        auto loader = ms_.find("BM_ArticleLoader");
        auto bare = ms_.find("BM_GumboBareParse");
        // Skips the line when a benchmark was filtered out, and avoids dividing by a zero bare
        // time.
        if (loader == ms_.end() || bare == ms_.end() || bare->second <= 0) return;
        // For example, loader 2.10 ms against bare 2.00 ms gives a ratio of 1.05, exactly the
        // goal.
        std::printf(
            "page: %zu bytes; loader %.2f ms, bare gumbo parse %.2f ms, ratio %.2f "
            "(goal <= 1.05)\n",
            trelvo::bench::synthetic_article().size(), loader->second, bare->second,
            loader->second / bare->second);
    }

  private:
    std::map<std::string, double> ms_;
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Exits with 1 if any command-line flags were not recognized.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
