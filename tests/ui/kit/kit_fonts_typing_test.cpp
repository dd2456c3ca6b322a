// Which glyphs the atlas bakes at which sizes, and when: the page's characters wait at the
// sizes that show typed text, a typed character the atlas lacks is never drawn as the
// fallback, and a rebuild keeps only what the last two pages and the fixed texts need.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/ui_driver.h"
#include "ui/frame_update.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_state.h"
#include "ui/kit/kit_testing.h"
#include "ui/search.h"

namespace trelvo {
namespace {

using test::UiDriver;

constexpr float kPageSize = 15.f;  // the size the page views draw their text at

// Whether the atlas holds `c` baked at exactly `size`.
bool baked(float size, char32_t c) {
    const auto& at = kit::detail::state().fonts.at;
    const auto it = at.find(size);
    return it != at.end() && it->second.built.test(c);
}

const ImFontGlyph* glyph_at(float size, char32_t c) {
    return kit::detail::font_for_size(size)->FindGlyphNoFallback(static_cast<ImWchar>(c));
}

// `count` CJK characters from `first` on, one string.
std::string hanzi(char32_t first, int count) {
    std::string text;
    for (char32_t c = first; c < first + static_cast<char32_t>(count); ++c) append_utf8(text, c);
    return text;
}

QuotePage chinese_page() {
    QuotePage page;
    page.title = "测试报价";
    page.url = "http://127.0.0.1:9/page";
    page.kind = CategoryKind::Text;
    page.text = "鑫淼 犇骉 100\n";
    page.lines = {QuoteLine{"鑫淼", "犇骉", {100}, ""}, QuoteLine{"焱垚", "森", {200}, ""}};
    return page;
}

// One frame of the program; whether its text all had glyphs.
bool app_frame(UiDriver& driver, QueryApp& app) {
    bool complete = false;
    driver.frame([&] {
        update_frame(app);
        complete = kit::frame_complete();
    });
    return complete;
}

// Frames until the program asks for no more (at most 10).
void settle(UiDriver& driver, QueryApp& app) {
    for (int i = 0; i < 10; ++i) {
        bool requested = true;
        driver.frame([&] {
            update_frame(app);
            requested = kit::frame_requested();
        });
        if (!requested) return;
    }
    ADD_FAILURE() << "frames kept coming";
}

void focus_search_box(UiDriver& driver, QueryApp& app) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown['F'] = true;
    io.KeyCtrl = true;
    app_frame(driver, app);
    // The box asks for the focus in the next frame and has it in the one after.
    app_frame(driver, app);
    app_frame(driver, app);
    settle(driver, app);
}

TEST(TypedTextGlyphs, TypingTextOfThePageNeedsNoRebuild) {
    struct Case {
        const char* name;
        const char* typed;
    };
    // The last two find nothing: the hit caption repeats them at its own size.
    const std::vector<Case> cases = {
        {"a character of the page", "鑫"},
        {"page characters that find nothing together", "森鑫"},
        {"a character of the page title", "测"},
    };
    UiDriver driver;
    auto app = driver.make_app();
    if (kit::registered_font_path("cjk").empty()) GTEST_SKIP() << "no CJK font file";
    test::show_page(*app, chinese_page());
    settle(driver, *app);
    focus_search_box(driver, *app);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int rebuilds = kit::atlas_stats().rebuilds;
        const int additions = kit::atlas_stats().additions;
        ImGui::GetIO().AddInputCharactersUTF8(c.typed);
        EXPECT_TRUE(app_frame(driver, *app)) << "the typing frame had every glyph";
        EXPECT_EQ(app->search.text, c.typed);
        settle(driver, *app);
        EXPECT_EQ(kit::atlas_stats().rebuilds, rebuilds);
        EXPECT_EQ(kit::atlas_stats().additions, additions);
        // Emptied from outside, the box lets the focus go and takes it back.
        app->search.reset();
        for (int i = 0; i < 3; ++i) app_frame(driver, *app);
        settle(driver, *app);
    }
}

TEST(TypedTextGlyphs, ATypedCharacterTheAtlasLacksIsNeverDrawnAsTheFallback) {
    UiDriver driver;
    auto app = driver.make_app();
    if (kit::registered_font_path("cjk").empty()) GTEST_SKIP() << "no CJK font file";
    test::show_page(*app, chinese_page());
    settle(driver, *app);
    focus_search_box(driver, *app);
    ASSERT_EQ(glyph_at(kit::kBodySize, U'龘'), nullptr);
    const kit::AtlasStats before = kit::atlas_stats();

    ImGui::GetIO().AddInputCharactersUTF8("龘");
    EXPECT_FALSE(app_frame(driver, *app)) << "the frame is drawn again, not shown";
    EXPECT_TRUE(app_frame(driver, *app));
    EXPECT_EQ(kit::atlas_stats().rebuilds, before.rebuilds) << "added in place";
    EXPECT_EQ(kit::atlas_stats().additions, before.additions + 1);
    EXPECT_NE(glyph_at(kit::kBodySize, U'龘'), nullptr) << "the box";
    EXPECT_NE(glyph_at(kHitCaptionSize, U'龘'), nullptr) << "the caption finding nothing";
}

// A glyph's place and its pixels (alpha) in the atlas.
struct GlyphPicture {
    float x0, y0, x1, y1, advance;
    std::vector<unsigned char> alpha;
};

GlyphPicture picture_of(float size, char32_t c) {
    const ImFontGlyph* glyph = glyph_at(size, c);
    if (!glyph) return {};
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    GlyphPicture out{glyph->X0, glyph->Y0, glyph->X1, glyph->Y1, glyph->AdvanceX, {}};
    const int x0 = static_cast<int>(std::lround(glyph->U0 * static_cast<float>(atlas->TexWidth)));
    const int y0 = static_cast<int>(std::lround(glyph->V0 * static_cast<float>(atlas->TexHeight)));
    const int x1 = static_cast<int>(std::lround(glyph->U1 * static_cast<float>(atlas->TexWidth)));
    const int y1 = static_cast<int>(std::lround(glyph->V1 * static_cast<float>(atlas->TexHeight)));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const ImU32 pixel =
                atlas->TexPixelsRGBA32[size_t(y) * size_t(atlas->TexWidth) + size_t(x)];
            out.alpha.push_back(static_cast<unsigned char>(pixel >> IM_COL32_A_SHIFT));
        }
    }
    return out;
}

// At the display scales users have: the glyphs are baked in pixels of the scale.
TEST(TypedTextGlyphs, AGlyphAddedInPlaceIsTheGlyphARebuildMakes) {
    for (const float scale : {1.f, 1.5f}) {
        SCOPED_TRACE(scale);
        UiDriver driver;
        kit::install_fonts();
        if (kit::registered_font_path("cjk").empty()) GTEST_SKIP() << "no CJK font file";
        kit::set_display_scale(scale);
        std::string added;
        bool heading = false;
        auto body = [&] {
            kit::central_panel([&] {
                kit::label(kit::RichText("鹭汀商行" + added).sized(kPageSize));
                if (heading) kit::heading("标题");
            });
        };
        for (int i = 0; i < 3; ++i) driver.frame(body);
        const kit::AtlasStats before = kit::atlas_stats();

        added = "龘鱻";
        driver.frame(body);
        driver.frame(body);
        ASSERT_EQ(kit::atlas_stats().rebuilds, before.rebuilds);
        ASSERT_EQ(kit::atlas_stats().additions, before.additions + 1);
        std::vector<GlyphPicture> in_place;
        for (char32_t c : {U'龘', U'鱻'}) in_place.push_back(picture_of(kPageSize, c));

        heading = true;  // a new size: the atlas is built anew
        driver.frame(body);
        driver.frame(body);
        ASSERT_EQ(kit::atlas_stats().rebuilds, before.rebuilds + 1);
        size_t at = 0;
        for (char32_t c : {U'龘', U'鱻'}) {
            const GlyphPicture& mine = in_place[at++];
            const GlyphPicture rebuilt = picture_of(kPageSize, c);
            EXPECT_EQ(mine.x0, rebuilt.x0);
            EXPECT_EQ(mine.y0, rebuilt.y0);
            EXPECT_EQ(mine.x1, rebuilt.x1);
            EXPECT_EQ(mine.y1, rebuilt.y1);
            EXPECT_EQ(mine.advance, rebuilt.advance);
            EXPECT_EQ(mine.alpha, rebuilt.alpha);
            EXPECT_TRUE(std::any_of(mine.alpha.begin(), mine.alpha.end(), [](unsigned char a) {
                return a > 0;
            })) << "inked";
        }
    }
}

TEST(TypedTextGlyphs, ARebuildKeepsOnlyTheLastTwoPagesAndTheFixedTexts) {
    UiDriver driver;
    kit::install_fonts();
    if (kit::registered_font_path("cjk").empty()) GTEST_SKIP() << "no CJK font file";
    kit::seed_text("犇");
    const std::string pages[] = {hanzi(U'\u4E00', 20), hanzi(U'\u5000', 20), hanzi(U'\u5200', 20)};
    std::string box_text;
    auto page_frame = [&](const std::string& page) {
        bool requested = false;
        driver.frame([&] {
            kit::central_panel([&] {
                kit::label(kit::RichText(page).sized(kPageSize));
                kit::text_box("box", box_text, "", 180.f, false);
            });
            requested = kit::frame_requested();
        });
        return requested;
    };

    for (const std::string& page : pages) {
        kit::page_replaced();
        page_frame(page);  // lacks the page's glyphs
        // Drawn again at once with them; the box's size waits for the next rebuild.
        EXPECT_TRUE(page_frame(page)) << "a frame is asked for the waiting glyphs";
        size_t len = 0;
        const char32_t first = decode_utf8_at(page, 0, &len);
        EXPECT_TRUE(baked(kPageSize, first));
        EXPECT_FALSE(baked(kit::kBodySize, first)) << "the page on its way waits for no more";
        EXPECT_FALSE(page_frame(page));
        EXPECT_TRUE(baked(kit::kBodySize, first)) << "ready for typing";
    }

    const struct {
        const char* what;
        char32_t c;
        bool kept;
    } cases[] = {
        {"the page on show", U'\u5200', true},
        {"the page before", U'\u5000', true},
        {"two pages ago", U'\u4E00', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(baked(kPageSize, c.c), c.kept) << "where it was drawn";
        EXPECT_EQ(baked(kit::kBodySize, c.c), c.kept) << "the box's size";
        for (const auto& [size, glyphs] : kit::detail::state().fonts.at) {
            if (size != kPageSize && size != kit::kBodySize) {
                EXPECT_FALSE(glyphs.built.test(c.c)) << "a size that shows no typing: " << size;
            }
        }
    }
    EXPECT_TRUE(baked(kit::kBodySize, U'犇')) << "the fixed texts stay";
    EXPECT_GE(kit::atlas_stats().compactions, 1);
}

}  // namespace
}  // namespace trelvo
