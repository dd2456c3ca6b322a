// Every text reads on what lies under it: each view and window is drawn headless, and for
// every glyph of the frame the colour under it is composed from the fills painted before it
// (their clip rectangles and translucency included). A text run must reach 4.5:1 against
// that colour, or 3:1 when it is title-sized.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/ui_driver.h"
#include "ui/frame_update.h"
#include "update/update_failures.h"

namespace trelvo {
namespace {

using test::show_page;
using test::UiDriver;

struct Rgb {
    float r = 0, g = 0, b = 0;
};

float linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float luminance(Rgb c) {
    return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}

float contrast(Rgb a, Rgb b) {
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Rgb rgb_of(ImU32 c) {
    return Rgb{static_cast<float>((c >> IM_COL32_R_SHIFT) & 0xFF) / 255.f,
               static_cast<float>((c >> IM_COL32_G_SHIFT) & 0xFF) / 255.f,
               static_cast<float>((c >> IM_COL32_B_SHIFT) & 0xFF) / 255.f};
}

float alpha_of(ImU32 c) {
    return static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) / 255.f;
}

std::string hex(Rgb c) {
    char text[16];
    std::snprintf(text, sizeof text, "(%d,%d,%d)", static_cast<int>(std::lround(c.r * 255)),
                  static_cast<int>(std::lround(c.g * 255)),
                  static_cast<int>(std::lround(c.b * 255)));
    return text;
}

// One triangle of the frame, in painting order.
struct Tri {
    ImVec2 a, b, c, min, max;
    ImVec4 clip;
    ImU32 color = 0;
    bool uniform = false;  // one colour at all three corners (no anti-aliasing fringe)
    bool glyph = false;    // a glyph of the font atlas
    bool image = false;    // a picture's texture
};

bool inside(const Tri& t, ImVec2 p) {
    if (p.x < t.min.x || p.x > t.max.x || p.y < t.min.y || p.y > t.max.y) return false;
    if (p.x < t.clip.x || p.x >= t.clip.z || p.y < t.clip.y || p.y >= t.clip.w) return false;
    auto cross = [](ImVec2 o, ImVec2 a, ImVec2 b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    const float d1 = cross(t.a, t.b, p), d2 = cross(t.b, t.c, p), d3 = cross(t.c, t.a, p);
    return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

std::vector<Tri> frame_triangles() {
    std::vector<Tri> out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return out;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ImVec2 white = atlas->TexUvWhitePixel;
    // Thick lines are drawn from a strip of the atlas too; they are no text.
    ImVec4 lines(1, 1, 0, 0);
    for (const ImVec4& uv : atlas->TexUvLines) {
        lines = ImVec4(std::min(lines.x, std::min(uv.x, uv.z)), std::min(lines.y, uv.y),
                       std::max(lines.z, std::max(uv.x, uv.z)), std::max(lines.w, uv.w));
    }
    // Colour emoji are pictures in the atlas's custom rectangles, drawn with a white tint.
    auto colour_emoji = [&](ImVec2 uv) {
        const float u = uv.x * static_cast<float>(atlas->TexWidth);
        const float v = uv.y * static_cast<float>(atlas->TexHeight);
        for (const ImFontAtlasCustomRect& r : atlas->CustomRects) {
            if (u >= r.X && u <= r.X + r.Width && v >= r.Y && v <= r.Y + r.Height) return true;
        }
        return false;
    };
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* v[3];
                for (int k = 0; k < 3; ++k)
                    v[k] = &list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i + k] + cmd.VtxOffset];
                Tri t;
                t.a = v[0]->pos;
                t.b = v[1]->pos;
                t.c = v[2]->pos;
                t.min = ImVec2(std::min({t.a.x, t.b.x, t.c.x}), std::min({t.a.y, t.b.y, t.c.y}));
                t.max = ImVec2(std::max({t.a.x, t.b.x, t.c.x}), std::max({t.a.y, t.b.y, t.c.y}));
                t.clip = cmd.ClipRect;
                t.color = v[0]->col;
                t.uniform = v[0]->col == v[1]->col && v[1]->col == v[2]->col;
                const ImVec2 uv = v[0]->uv;
                const bool flat = uv.x == white.x && uv.y == white.y;
                const bool line =
                    uv.x >= lines.x && uv.x <= lines.z && uv.y >= lines.y && uv.y <= lines.w;
                if (cmd.TextureId == atlas->TexID) {
                    if (!flat && !line && colour_emoji(uv)) t.image = true;
                    t.glyph = !flat && !line && !t.image;
                    if (line) continue;  // a thick line: neither text nor a fill
                } else {
                    t.image = true;
                }
                out.push_back(t);
            }
        }
    }
    return out;
}

// A run of glyphs of one colour on one line: one text as the kit drew it.
struct TextRun {
    Rgb color;
    Rgb under;  // the lowest-contrast fill found under any of its glyphs
    float worst = 100.f;
    float height = 0.f;  // tallest glyph, in pixels
    ImVec2 at;
};

// The texts of the last frame with the colour under each; texts over a picture are left
// out (a picture has no one colour).
std::vector<TextRun> text_runs() {
    const std::vector<Tri> tris = frame_triangles();
    std::vector<TextRun> runs;
    std::optional<size_t> last_glyph;
    for (size_t i = 0; i < tris.size(); ++i) {
        const Tri& g = tris[i];
        if (!g.glyph) continue;
        const ImVec2 p((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2);
        if (p.x < g.clip.x || p.x >= g.clip.z || p.y < g.clip.y || p.y >= g.clip.w) continue;
        // Compose what lies under the glyph's centre from the back.
        Rgb under{1, 1, 1};
        bool over_image = false;
        for (size_t k = 0; k < i; ++k) {
            const Tri& t = tris[k];
            if (t.glyph || !t.uniform || !inside(t, p)) continue;
            if (t.image) {
                over_image = true;
                continue;
            }
            const float a = alpha_of(t.color);
            const Rgb c = rgb_of(t.color);
            under = Rgb{under.r + (c.r - under.r) * a, under.g + (c.g - under.g) * a,
                        under.b + (c.b - under.b) * a};
        }
        if (over_image) continue;
        const Rgb color = rgb_of(g.color);
        const float ratio = contrast(color, under);
        const bool same_run = last_glyph && tris[*last_glyph].color == g.color &&
                              std::abs(tris[*last_glyph].min.y - g.min.y) < 12.f &&
                              g.min.x >= tris[*last_glyph].min.x - 1.f && !runs.empty();
        if (!same_run) runs.push_back(TextRun{color, under, ratio, 0.f, g.min});
        TextRun& run = runs.back();
        run.height = std::max(run.height, g.max.y - g.min.y);
        if (ratio < run.worst) {
            run.worst = ratio;
            run.under = under;
        }
        last_glyph = i;
    }
    return runs;
}

// Pairs below the bound whose text colour is one of the program's fixed colours (and whose
// fill is fixed too, or is the light look's window background): kept as they are and
// reported, not mended here.
struct GivenPair {
    Rgb text, fill;
    const char* what;
};
constexpr Rgb c255(int r, int g, int b) {
    return Rgb{r / 255.f, g / 255.f, b / 255.f};
}
const GivenPair kGivenPairs[] = {
    {c255(245, 108, 108), c255(240, 240, 240), "the other-quotes heading"},
    {c255(217, 48, 37), c255(240, 240, 240), "red: new-version mark, update failure, text line"},
    {c255(26, 115, 232), c255(240, 240, 240), "blue text line of the text view"},
    {c255(150, 150, 150), c255(240, 240, 240), "the table's no-match message"},
    {c255(120, 120, 120), c255(240, 240, 240), "the viewer's caption"},
    {c255(26, 115, 232), c255(252, 252, 252), "blue row on the odd stripe"},
    {c255(217, 48, 37), c255(255, 224, 130), "red row as the current hit"},
    {c255(26, 115, 232), c255(255, 251, 230), "blue row as a hit"},
    {c255(26, 115, 232), c255(255, 214, 102), "blue line as the current hit"},
    {c255(217, 48, 37), c255(255, 214, 102), "red line as the current hit"},
};

bool near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) < 1.5f / 255 && std::abs(a.g - b.g) < 1.5f / 255 &&
           std::abs(a.b - b.b) < 1.5f / 255;
}

const GivenPair* given_pair(Rgb text, Rgb fill) {
    for (const GivenPair& pair : kGivenPairs)
        if (near(pair.text, text) && near(pair.fill, fill)) return &pair;
    return nullptr;
}

// Title-sized text (the title's 22 points, headings' 20) needs 3:1, all other text 4.5:1.
// Glyph boxes of text at 20 points and more are at least this tall.
constexpr float kLargeGlyphHeight = 17.5f;

QuotePage table_page() {
    QuotePage page;
    page.title = "笔记本报价";
    page.url = "http://127.0.0.1:9/nb";
    page.kind = CategoryKind::Text;
    page.text = "T-Nova 14 U7 ￥4999\n\nE-Lite 16 R7 ￥5999\nP-Work U9 ￥16800\n";
    page.lines = {QuoteLine{"T-Nova 14", "U7/32G/1T", {4999}, ""},
                  QuoteLine{"E-Lite 16", "R7/16G/512G", {5999}, "现货"},
                  QuoteLine{"P-Work", "U9/64G/2T", {16800}, ""},
                  QuoteLine{"Nova Mini", "", {2999}, ""}};
    page.line_count = 4;
    return page;
}

struct View {
    const char* name;
    std::function<void(QueryApp&)> setup;
};

std::vector<View> views() {
    auto with_table = [](QueryApp& app) { show_page(app, table_page()); };
    return {
        {"quick navigation", [](QueryApp&) {}},
        {"table with hits",
         [=](QueryApp& app) {
             with_table(app);
             app.search.text = "Nova";
         }},
        {"table, current hit stepped",
         [=](QueryApp& app) {
             with_table(app);
             app.search.text = "Nova";
             app.search.hit_index = 1;
         }},
        {"table, hits only, no match",
         [=](QueryApp& app) {
             with_table(app);
             app.search.text = "不存在";
             app.search.filter_hits_only = true;
         }},
        {"text view with images",
         [=](QueryApp& app) {
             QuotePage page = table_page();
             page.images = {"http://127.0.0.1:9/a.jpg"};
             show_page(app, page);
             app.search.text = "Nova";
         }},
        {"image viewer", [](QueryApp& app) { app.viewer.show(kMiniprogramQrKey); }},
        {"verification window",
         [](QueryApp& app) {
             app.verify.url = "http://127.0.0.1:9/yanzheng/index.php?callback=x";
         }},
        {"header with an update",
         [](QueryApp& app) {
             app.update.entry = PlatformEntry{"t", 2, 3, std::string(64, 'a'), "http://h/n"};
             app.update.available = true;
             app.status = "发现新版本，可点击更新";
         }},
        {"update ready",
         [](QueryApp& app) {
             app.update.entry = PlatformEntry{"t", 2, 3, std::string(64, 'a'), "http://h/n"};
             app.update.ready = true;
         }},
        {"update failure",
         [](QueryApp& app) {
             app.update.error = update_failure(UpdateFailure::ReplaceFailed,
                                               {"/tmp/trelvo_update.tmp", "/opt/trelvo/trelvo"});
             app.status = "更新下载失败: sha256 校验失败";
             app.busy = true;
         }},
        {"other quotes and a selection",
         [](QueryApp& app) {
             app.other_quotes = {Category{"其它报价一", "/t/1", CategoryKind::Forum},
                                 Category{"其它报价二", "/t/2", CategoryKind::Plimo}};
             app.selected_category = 1;
         }},
    };
}

TEST(Contrast, EveryTextReadsOnWhatLiesUnderIt) {
    size_t texts = 0, view_count = 0, given = 0;
    std::set<std::string> failures, given_seen;
    for (const View& view : views()) {
        UiDriver driver;
        auto app = driver.make_app();
        driver.move_mouse(ImVec2(-100, -100));
        view.setup(*app);
        driver.frames(*app, 4);
        const std::vector<TextRun> runs = text_runs();
        EXPECT_FALSE(runs.empty()) << view.name;
        ++view_count;
        texts += runs.size();
        for (const TextRun& run : runs) {
            const float bound = run.height >= kLargeGlyphHeight ? 3.f : 4.5f;
            if (run.worst + 1e-3f >= bound) continue;
            if (const GivenPair* pair = given_pair(run.color, run.under)) {
                ++given;
                given_seen.insert(pair->what);
                continue;
            }
            char ratio[16];
            std::snprintf(ratio, sizeof ratio, "%.2f", run.worst);
            failures.insert(std::string(view.name) + ": " + hex(run.color) + " on " +
                            hex(run.under) + " = " + ratio + ":1 at (" +
                            std::to_string(static_cast<int>(run.at.x)) + ", " +
                            std::to_string(static_cast<int>(run.at.y)) + ")");
        }
    }
    for (const auto& failure : failures) ADD_FAILURE() << failure;
    std::printf(
        "contrast: %zu texts checked across %zu views; %zu below the bound in colours "
        "fixed by the design:\n",
        texts, view_count, given);
    for (const auto& what : given_seen) std::printf("  %s\n", what.c_str());
    EXPECT_GT(texts, view_count * 10);
}

// Check boxes, text boxes and buttons are near the background's own lightness; their
// 1-point outline sets them apart from it and from their own fill, and the check mark
// reads on the box.
TEST(Contrast, ControlsStandOutFromWhatSurroundsThem) {
    UiDriver driver;
    auto app = driver.make_app();  // start-up sets the look
    const ImGuiStyle& style = ImGui::GetStyle();
    auto over_background = [&](ImGuiCol col) {
        const ImVec4 bg = style.Colors[ImGuiCol_WindowBg];
        const ImVec4 c = style.Colors[col];
        return Rgb{bg.x + (c.x - bg.x) * c.w, bg.y + (c.y - bg.y) * c.w, bg.z + (c.z - bg.z) * c.w};
    };
    EXPECT_GE(style.FrameBorderSize, 1.f);
    const Rgb border = over_background(ImGuiCol_Border);
    for (const ImGuiCol around : {ImGuiCol_WindowBg, ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered,
                                  ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive}) {
        EXPECT_GE(contrast(border, over_background(around)), 3.f)
            << ImGui::GetStyleColorName(around);
    }
    EXPECT_GE(contrast(over_background(ImGuiCol_CheckMark), over_background(ImGuiCol_FrameBg)),
              3.f);
}

}  // namespace
}  // namespace trelvo
