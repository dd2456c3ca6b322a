// Whole frames of the central area through the headless UI driver: the table view and
// the text view of a 100-line and of a 5,000-line page, with a blank query and with a
// query hitting about a tenth of the lines, the filter off and on. Goal: a 5,000-line
// frame costs at most 2x a 100-line frame in every case (the cost follows what is on
// screen, not the page length). Prints the ratios after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/ui_driver.h"
#include "ui/frame_update.h"

namespace {

using trelvo::QueryApp;
using trelvo::QuoteLine;
using trelvo::QuotePage;
using trelvo::ViewMode;

// Every tenth line carries the word the query looks for.
QuotePage synthetic_page(int count) {
    const char* models[] = {"ThinkPad X1 Carbon", "ThinkPad T14s", "小新 Pro 16", "拯救者 Y9000P",
                            "ThinkBook 14+"};
    const char* specs[] = {"i7-1365U/16G/1T", "R7-7840HS/32G/1T", "i5-13500H/16G/512G",
                           "i9-14900HX/32G/2T RTX4070"};
    QuotePage page;
    page.title = "ThinkPad 笔记本报价";
    page.url = "http://127.0.0.1:9/bench";
    page.kind = trelvo::CategoryKind::Text;
    for (int i = 0; i < count; ++i) {
        QuoteLine line;
        line.name = std::string(models[i % 5]) + " #" + std::to_string(i);
        line.spec = specs[i % 4];
        line.prices = {4999 + i, 5299 + i};
        line.note = i % 10 == 3 ? "特价现货" : "订货 3天";
        page.text += line.name + " " + line.spec + " ￥" + std::to_string(line.prices[0]) + " " +
                     line.note + "\n";
        if (i % 50 == 49) page.text += "\n";
        page.lines.push_back(std::move(line));
    }
    return page;
}

void frames(benchmark::State& state, bool text_view, int lines, bool query, bool filter) {
    trelvo::test::UiDriver driver;
    auto app = driver.make_app();
    std::vector<std::string> pending;
    trelvo::apply_worker_msg(
        *app, trelvo::WorkerMsg{trelvo::WorkerMsg::Page{synthetic_page(lines)}}, pending);
    app->view_mode = text_view ? ViewMode::Text : ViewMode::Table;
    app->search.text = query ? "特价" : "";
    app->search.filter_hits_only = filter;
    // The atlas grows over the first frames; measure the steady state.
    driver.frames(*app, 5);
    for (auto _ : state) driver.frame(*app);
}

struct Case {
    const char* name;
    bool text_view, query, filter;
};
const Case kCases[] = {
    {"table/blank", false, false, false},       {"table/query", false, true, false},
    {"table/query+filter", false, true, true},  {"text/blank", true, false, false},
    {"text/query", true, true, false},          {"text/query+filter", true, true, true},
    {"table/blank+filter", false, false, true}, {"text/blank+filter", true, false, true},
};

// Keeps each run's time per frame so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ns_per_frame;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            ns_per_frame[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        for (int lines : {100, 5000}) {
            const std::string name = std::string(c.name) + "/" + std::to_string(lines);
            benchmark::RegisterBenchmark(name.c_str(), [c, lines](benchmark::State& state) {
                frames(state, c.text_view, lines, c.query, c.filter);
            })->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %12s %12s %8s\n", "case", "100 (us)", "5000 (us)", "ratio");
    for (const Case& c : kCases) {
        const auto small = reporter.ns_per_frame.find(std::string(c.name) + "/100");
        const auto large = reporter.ns_per_frame.find(std::string(c.name) + "/5000");
        if (small == reporter.ns_per_frame.end() || large == reporter.ns_per_frame.end()) continue;
        std::printf("%-22s %12.1f %12.1f %8.2f\n", c.name, small->second, large->second,
                    large->second / small->second);
    }
    benchmark::Shutdown();
    return 0;
}
