// Article page from bytes to QuotePage, against gumbo's bare parse of the same bytes.
// Goal: the whole loader costs at most 1.5x the bare parse.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdio>
#include <map>
#include <string>

#include "common/site_config.h"
#include "scraper/page_parsers.h"

namespace {

// About 1 MB: 5,000 quote blocks in .entry-content (every tenth a div holding two p, some
// list items, inline markup), then the image section marker and 200 images.
const std::string& synthetic_article() {
    static const std::string page = [] {
        std::string html =
            "<!DOCTYPE html><html><head><meta charset=utf-8><title>报价</title>"
            "<script>var x = 1;</script></head><body><div id=page><header><nav><ul>"
            "<li><a href=/>首页</a></li><li><a href=/sj-price>报价</a></li></ul></nav>"
            "</header><article><h1 class=entry-title>ThinkPad 笔记本报价 2024</h1>"
            "<div class=\"entry-content clearfix\">\n<p>本期报价如下，价格随时变动。</p>\n";
        const char* models[] = {"ThinkPad X1 Carbon", "ThinkPad T14s", "小新 Pro 16",
                                "拯救者 Y9000P", "ThinkBook 14+"};
        const char* specs[] = {"i7-1365U/16G/1T", "R7-7840HS/32G/1T", "i5-13500H/16G/512G",
                               "i9-14900HX/32G/2T RTX4070"};
        const char* notes[] = {"现货", "低价 含票", "订货 3天", "新到：未税", ""};
        int n = 0;
        for (int block = 0; n < 5000; ++block) {
            auto line = [&] {
                std::string s = std::string(models[n % 5]) + " G" + std::to_string(n / 20) +
                                " 丨 " + specs[n % 4] + " <strong>￥" +
                                std::to_string(4000 + (n * 37) % 9000) + "</strong>/￥" +
                                std::to_string(3900 + (n * 37) % 9000) + " " + notes[n % 5] +
                                " <span class=\"tag c" + std::to_string(n % 7) + "\">编号" +
                                std::to_string(n) + "</span> 质保一年，全国联保";
                ++n;
                return s;
            };
            if (block % 10 == 9) {
                html += "<div class=\"group\">\n  <p>" + line() + "</p>\n  <p>" + line() +
                        "</p>\n</div>\n";
            } else if (block % 10 == 4) {
                html += "<ul>\n<li>" + line() + "</li>\n<li>" + line() + "</li>\n</ul>\n";
            } else {
                html += "<p style=\"margin:0\">" + line() + "</p>\n";
            }
        }
        html += "<p>=== 图片报价 ===</p>\n";
        for (int i = 0; i < 200; ++i) {
            html += "<p><img src=\"/wp-content/uploads/2024/05/price-" + std::to_string(i) +
                    ".jpg\" alt=\"报价图\" width=800 height=1200></p>\n";
        }
        html += "</div></article><footer><p>联系我们</p></footer></div></body></html>";
        return html;
    }();
    return page;
}

trelvo::SiteConfig bench_site() {
    return {"https://q.example", "q.example", "https://www.plimo.example", "plimo.example", ""};
}

void BM_ArticleLoader(benchmark::State& state) {
    const std::string& html = synthetic_article();
    auto site = bench_site();
    size_t lines = 0;
    for (auto _ : state) {
        trelvo::QuotePage page = trelvo::parse_article_page(html, site);
        lines = page.lines.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["lines"] = double(lines);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

void BM_GumboBareParse(benchmark::State& state) {
    const std::string& html = synthetic_article();
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // as the HTML adapter parses
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
        benchmark::DoNotOptimize(output);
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
        auto loader = ms_.find("BM_ArticleLoader");
        auto bare = ms_.find("BM_GumboBareParse");
        if (loader == ms_.end() || bare == ms_.end() || bare->second <= 0) return;
        std::printf(
            "page: %zu bytes; loader %.2f ms, bare gumbo parse %.2f ms, ratio %.2f "
            "(goal <= 1.50)\n",
            synthetic_article().size(), loader->second, bare->second,
            loader->second / bare->second);
    }

  private:
    std::map<std::string, double> ms_;
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
