// One font atlas rebuild after 500 new CJK glyphs, on top of the program's fixed texts at
// the sizes a frame uses. The font files are read once before timing; a rebuild copies none.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "common/text.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_state.h"
#include "ui/kit/kit_testing.h"
#include "ui/startup.h"

namespace {

constexpr int kNewGlyphs = 500;

void make_base_atlas() {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    trelvo::kit::install_fonts();
    trelvo::kit::seed_text(trelvo::fixed_text_glyphs());
    for (float size :
         {trelvo::kit::kSmallSize, trelvo::kit::kBodySize, trelvo::kit::kHeadingSize}) {
        trelvo::kit::detail::font_for_size(size);  // bakes the size at the next build
    }
    trelvo::kit::prepare_fonts();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

void drop_atlas() {
    trelvo::kit::shutdown();
    ImGui::DestroyContext();
}

void BM_AtlasRebuildAfterNewCjkGlyphs(benchmark::State& state) {
    std::string glyphs;
    // Common hanzi well past the fixed texts' few hundred.
    for (char32_t c = U'丐'; glyphs.size() < kNewGlyphs * 3; ++c) trelvo::append_utf8(glyphs, c);
    int atlas_height = 0;
    for (auto _ : state) {
        state.PauseTiming();
        make_base_atlas();
        if (trelvo::kit::registered_font_path("cjk").empty()) {
            drop_atlas();
            state.SkipWithError("no CJK font file");
            break;
        }
        state.ResumeTiming();
        trelvo::kit::seed_text(glyphs);
        trelvo::kit::prepare_fonts();
        unsigned char* pixels = nullptr;
        int width = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &atlas_height);
        state.PauseTiming();
        drop_atlas();
        state.ResumeTiming();
    }
    state.counters["atlas_height"] = atlas_height;
}
BENCHMARK(BM_AtlasRebuildAfterNewCjkGlyphs)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
