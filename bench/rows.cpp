// Frames of the table rows and of the text view on a 100-line and a 5,000-line page, with
// a blank query and a query that hits about one line in ten, the hit filter off and on.
// Goal: a 5,000-line frame costs at most twice a 100-line frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/ui_driver.h"
#include "ui/central_views.h"
#include "ui/quote_text.h"

namespace trelvo {
namespace {

const char* const kModels[] = {
    "ThinkPad X1 Carbon", "ThinkPad T14s", "小新 Pro 16",   "拯救者 Y9000P", "ThinkBook 14+",
    "ThinkPad E14",       "昭阳 K4e",      "ThinkPad P16v", "YOGA Air 14s",  "ThinkCentre M90t"};
const char* const kSpecs[] = {"i7-1365U/16G/1T 2.8K OLED 触控 银色", "R7-7840HS/32G/1T",
                              "i5-13500H/16G/512G 2.5K 120Hz 高色域屏幕 Win11",
                              "i9-14900HX/32G/2T RTX4070 满血"};
constexpr std::string_view kHitQuery = "ThinkPad E14";  // one model in ten

struct Page {
    std::vector<QuoteLine> lines;
    std::string text;
    std::vector<int32_t> colors;
};

Page make_page(size_t count) {
    Page page;
    for (size_t i = 0; i < count; ++i) {
        QuoteLine line{std::string(kModels[i % 10]) + " " + std::to_string(i),
                       kSpecs[i % 4],
                       {static_cast<int64_t>(3999 + i)},
                       i % 3 == 0 ? "现货" : ""};
        if (i % 7 == 0) line.prices.push_back(4299);
        page.text += line.name + " " + line.spec + " ￥" + std::to_string(line.prices[0]) + "\n";
        page.colors.push_back(static_cast<int32_t>(i % 3));
        page.lines.push_back(std::move(line));
    }
    return page;
}

// range(0): lines; range(1): 0 blank query, 1 hit query; range(2): filter off, on.
// `fresh`: every frame sees the page as new, so every height is measured again (the
// first frame of a page, or a frame while the window is resized).
void run(benchmark::State& state, bool table, bool fresh = false) {
    const size_t count = static_cast<size_t>(state.range(0));
    const std::string query = state.range(1) ? std::string(kHitQuery) : std::string();
    const bool filter = state.range(2) != 0;
    test::UiDriver driver(ImVec2(1400, 900));
    auto app = driver.make_app();
    const Page page = make_page(count);
    app->page_serial = 1;

    std::vector<TableRow> rows;
    std::vector<std::string_view> texts;
    size_t pos = 0, start = 0;
    while (start < page.text.size()) {
        const size_t end = page.text.find('\n', start);
        texts.push_back(std::string_view(page.text).substr(start, end - start));
        start = end + 1;
    }
    std::vector<TextViewLine> lines;
    std::vector<size_t> table_hits, text_hits;  // as the cache gives them
    for (size_t i = 0; i < count; ++i) {
        const bool hit = query.empty() || line_matches_query(page.lines[i], query);
        if (filter && !query.empty() && !hit) continue;
        if (!query.empty() && hit) {
            table_hits.push_back(i);
            text_hits.push_back(pos);
        }
        rows.push_back(TableRow{i, &page.lines[i]});
        lines.push_back(TextViewLine{pos, i, texts[i]});
        ++pos;
    }
    const ColumnWidths widths{200.f, 420.f, 160.f};
    auto body = [&] {
        kit::central_panel([&] {
            kit::vertical_scroll_area(table ? "quote_table_scroll" : "text_view_scroll", 0.f, [&] {
                if (table) {
                    quote_table_rows(*app, widths, rows, table_hits, std::nullopt, kTextPalette,
                                     10.f, kit::rgb(228, 231, 237), false);
                } else {
                    text_and_image_body(*app, true, lines, query, text_hits, filter, std::nullopt,
                                        page.colors,
                                        kTextPalette, false, {});
                }
            });
        });
    };
    for (int i = 0; i < 5; ++i) driver.frame(body);  // the atlas grows, heights are measured
    for (auto _ : state) {
        if (fresh) ++app->page_serial;
        driver.frame(body);
    }
    state.counters["drawn"] = static_cast<double>(rows.size());
}

void BM_TableRows(benchmark::State& state) {
    run(state, true);
}
void BM_TextView(benchmark::State& state) {
    run(state, false);
}

void BM_TableRowsFirstFrame(benchmark::State& state) {
    run(state, true, true);
}
void BM_TextViewFirstFrame(benchmark::State& state) {
    run(state, false, true);
}

void cases(benchmark::internal::Benchmark* b) {
    for (int64_t lines : {100, 5000}) {
        for (int64_t hit : {0, 1}) {
            for (int64_t filter : {0, 1}) b->Args({lines, hit, filter});
        }
    }
    b->ArgNames({"lines", "hit_query", "filter"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_TableRows)->Apply(cases);
BENCHMARK(BM_TextView)->Apply(cases);
BENCHMARK(BM_TableRowsFirstFrame)
    ->Args({5000, 0, 0})
    ->ArgNames({"lines", "hit_query", "filter"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextViewFirstFrame)
    ->Args({5000, 0, 0})
    ->ArgNames({"lines", "hit_query", "filter"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvo

BENCHMARK_MAIN();
