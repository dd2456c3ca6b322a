// The text view in headless frames: line colours and hit backgrounds, the empty and
// not-found texts, the image list with its load button, viewer clicks and image copies.
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>
#include <vector>

#include "paint_probe.h"
#include "support/ui_driver.h"
#include "ui/central_views.h"
#include "ui/handoff.h"
#include "ui/quote_text.h"

namespace trelvo {
namespace {

DecodedImage image_of(uint32_t width, uint32_t height) {
    return DecodedImage{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 90)};
}

struct Body {
    bool show_text = true;
    std::vector<std::string> texts;
    std::vector<size_t> sources;  // source line per text; its position when empty
    std::string query;
    bool filter = false;
    std::optional<size_t> current;
    std::vector<int32_t> colors;
    bool scroll_now = false;
    std::vector<std::string> images;
};

class TextViewTest : public ::testing::Test {
  protected:
    void SetUp() override { app = driver.make_app(); }

    std::vector<TextViewLine> lines_of(const Body& body) const {
        std::vector<TextViewLine> lines;
        for (size_t i = 0; i < body.texts.size(); ++i) {
            lines.push_back(
                TextViewLine{i, body.sources.empty() ? i : body.sources[i], body.texts[i]});
        }
        return lines;
    }

    void draw(const Body& body, float max_height = 0.f) {
        const auto lines = lines_of(body);
        // The lines matching a non-blank query, as the cache gives them.
        std::vector<size_t> hits;
        for (const TextViewLine& line : lines) {
            if (!body.query.empty() && contains_ignore_case(line.text, body.query)) {
                hits.push_back(line.position);
            }
        }
        driver.frame([&] {
            kit::central_panel([&] {
                kit::vertical_scroll_area("text", max_height, [&] {
                    top = kit::cursor_screen_pos();
                    width = kit::available_width();
                    text_and_image_body(*app, body.show_text, lines, body.query, hits,
                                        body.filter,
                                        body.current, body.colors, kTextPalette, body.scroll_now,
                                        body.images);
                    bottom = kit::cursor_screen_pos().y;
                    kit::visible_rect(&visible_min, &visible_max);
                });
            });
        });
    }
    // Hover, press, release: the click shows in the last frame.
    void click_at(const Body& body, ImVec2 pos, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        draw(body);
        io.MouseDown[button] = true;
        draw(body);
        io.MouseDown[button] = false;
        draw(body);
    }
    void frames(const Body& body, int count, float max_height = 0.f) {
        for (int i = 0; i < count; ++i) draw(body, max_height);
    }

    // Top of line i, from the measured heights and the layout's gap.
    float line_top(const Body& body, size_t i) const {
        float y = top.y;
        for (size_t k = 0; k < i; ++k) {
            y += text_line_height(body.texts[k], width) + kit::item_spacing_y();
        }
        return y;
    }
    std::set<ImU32> glyph_colors(float y0, float y1) const {
        std::set<ImU32> out;
        for (const auto& g : test::glyphs_in(ImVec2(top.x, y0), ImVec2(top.x + width, y1))) {
            out.insert(g.color);
        }
        return out;
    }
    std::set<ImU32> line_colors(const Body& body, size_t i) const {
        const float t = line_top(body, i);
        return glyph_colors(t, t + text_line_height(body.texts[i], width));
    }

    test::UiDriver driver{ImVec2(1000, 700)};
    std::unique_ptr<QueryApp> app;
    kit::Vec2 top, visible_min, visible_max;
    float width = 0.f, bottom = 0.f;
};

ImU32 palette(size_t i) {
    return kit::im_color(kTextPalette[i]);
}

TEST_F(TextViewTest, ColourEntriesPickThePaletteByTheSourceLine) {
    Body body;
    body.texts = {"neg", "zero", "four", "two", "past"};
    body.sources = {0, 2, 3, 4, 9};
    body.colors = {-1, 1, 0, 4, 2};
    frames(body, 3);
    const std::vector<ImU32> expected = {palette(0), palette(0), palette(1), palette(2),
                                         palette(0)};
    for (size_t i = 0; i < body.texts.size(); ++i) {
        EXPECT_EQ(line_colors(body, i), std::set<ImU32>{expected[i]}) << body.texts[i];
    }
}

TEST_F(TextViewTest, HitsAndTheCurrentHitGetTheirBackgrounds) {
    Body body;
    body.texts = {"ThinkPad E14 hit", "plain line", "another HIT here"};
    body.query = "hit";
    body.current = 2;
    frames(body, 3);
    auto background_at = [&](size_t i) {
        return test::top_color_at(ImVec2(top.x + 1.f, line_top(body, i) + 3.f));
    };
    // Where a line has no background of its own, the window's shows.
    const ImU32 window_fill = ImGui::GetColorU32(ImGuiCol_WindowBg);
    EXPECT_EQ(background_at(0), kit::im_color(kit::rgb(255, 236, 139)));
    EXPECT_EQ(background_at(1), window_fill);
    EXPECT_EQ(background_at(2), kit::im_color(kit::rgb(255, 214, 102)));
    // The background stays behind the glyphs: nothing past the text's own width.
    EXPECT_EQ(test::top_color_at(ImVec2(top.x + width - 2.f, line_top(body, 0) + 3.f)),
              window_fill);
}

TEST_F(TextViewTest, EmptyAndNotFoundTexts) {
    const std::string url = "http://img.example/a.png";
    struct Case {
        const char* what;
        Body body;
        std::set<ImU32> text_colors;  // glyph colours above the images (or in the area)
        bool button_at_top;
    };
    Body cosmetics;  // no text, images, while searching with the filter
    cosmetics.show_text = false;
    cosmetics.query = "x";
    cosmetics.filter = true;
    cosmetics.images = {url};
    Body empty;
    empty.show_text = false;
    Body no_hit;
    no_hit.query = "zzz";
    no_hit.filter = true;
    no_hit.images = {url};
    Body filter_off_empty;  // the list was cut at the image marker
    filter_off_empty.images = {url};
    Body text_only;
    text_only.texts = {"one"};
    const Case cases[] = {
        {"cosmetics page", cosmetics, {}, true},
        {"empty page", empty, {kit::im_color(kit::text_color())}, false},
        {"no hit under the filter", no_hit, {kit::im_color(kit::rgb(150, 150, 150))}, false},
        {"filter off, nothing collected", filter_off_empty, {}, false},
        {"text page without images", text_only, {palette(0)}, false},
    };
    for (const Case& c : cases) {
        frames(c.body, 3);
        const auto button = driver.find_item("加载图片");
        ASSERT_EQ(button.has_value(), !c.body.images.empty()) << c.what;
        const float text_end = button ? button->min.y : top.y + 200.f;
        EXPECT_EQ(glyph_colors(top.y, text_end - 1.f), c.text_colors) << c.what;
        if (c.body.images.empty()) continue;
        if (c.button_at_top) {
            EXPECT_EQ(button->min.y, top.y) << c.what;
        } else {
            // Space is left between the text part and the images.
            EXPECT_GT(button->min.y, top.y) << c.what;
        }
    }
    // The not-found label names the query.
    frames(no_hit, 1);
    EXPECT_EQ(test::glyphs_in(kit::im_vec2(top), ImVec2(top.x + width, top.y + 30.f)).size() / 2,
              13u);
}

TEST_F(TextViewTest, CurrentLineIsScrolledIntoViewCentred) {
    Body body;
    for (int i = 0; i < 200; ++i) body.texts.push_back("line " + std::to_string(i));
    body.query = "line 150";
    body.current = 150;
    frames(body, 2, 300.f);
    body.scroll_now = true;
    frames(body, 2, 300.f);
    const float t = line_top(body, 150);
    EXPECT_NEAR(t + text_line_height(body.texts[150], width) / 2,
                (visible_min.y + visible_max.y) / 2, 2.f);
    EXPECT_EQ(line_colors(body, 150).size(), 1u);
    // Lines far above are laid out but not painted; the area's height counts them all.
    EXPECT_TRUE(line_colors(body, 10).empty());
    EXPECT_FLOAT_EQ(bottom - top.y, line_top(body, 200) - top.y);
}

TEST_F(TextViewTest, CachedHeightsMatchTheDirectMeasure) {
    Body body;
    body.texts = {"short", std::string(700, 'w'), "a b c d e f g h i j k l m n o p q r s t u v"};
    auto check = [&](float at) {
        const auto lines = lines_of(body);
        const auto cached = text_line_heights(*app, lines, at);
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(cached[i], text_line_height(body.texts[i], at)) << i << " at " << at;
        }
    };
    driver.frame([&] {
        check(600.f);
        check(60.f);
        body.texts[0] = std::string(700, 'x');
        ++app->page_serial;
        check(60.f);
    });
}

TEST_F(TextViewTest, HeightsAreMeasuredAgainWhenTheFontAtlasGrows) {
    // Characters the atlas does not hold yet measure as the fallback glyph until the atlas
    // is rebuilt before the next frame.
    Body body;
    body.texts = {
        "鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫鑫 犇犇犇犇犇犇犇犇犇犇犇犇 龘龘龘龘龘龘龘龘龘龘"};
    const auto lines = lines_of(body);
    driver.frame([&] { text_line_heights(*app, lines, 120.f); });
    driver.frame([&] {
        EXPECT_EQ(text_line_heights(*app, lines, 120.f)[0], text_line_height(body.texts[0], 120.f));
    });
}

TEST_F(TextViewTest, ImagesLoadOnRequestAndOpenTheViewer) {
    Body body;
    body.texts = {"line"};
    const std::string a = "http://img.example/a.png", b = "http://img.example/b.png";
    body.images = {a, b};
    frames(body, 2);
    const auto button = driver.find_item("加载图片");
    ASSERT_TRUE(button);
    click_at(body, ImVec2(button->min.x + 4.f, button->min.y + 4.f));
    EXPECT_EQ(driver.services().inputs_of(JobKind::ImageDownload), std::vector<std::string>{a});
    driver.services().jobs.clear();

    app->images[a] = image_of(200, 100);
    app->images[b] = image_of(50, 100);
    frames(body, 3);
    EXPECT_EQ(driver.services().textures_uploaded, 2);
    EXPECT_EQ(app->textures.size(), 2u);
    const auto first = driver.find_item("image");
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->max.x - first->min.x, width - 20.f, 0.5f);
    EXPECT_NEAR(first->max.y - first->min.y, (width - 20.f) / 2, 0.5f);

    // The viewer shows another image: it switches, at 100 % and no pan, still maximised.
    app->viewer.url = b;
    app->viewer.maximized = true;
    app->viewer.zoom = 2.5f;
    app->viewer.pan = {30.f, -12.f};
    const ImVec2 centre((first->min.x + first->max.x) / 2, (first->min.y + first->max.y) / 2);
    click_at(body, centre);
    EXPECT_EQ(app->viewer.url, a);
    EXPECT_TRUE(app->viewer.maximized);
    EXPECT_EQ(app->viewer.zoom, 1.f);
    EXPECT_EQ(app->viewer.pan, (std::pair<float, float>{0.f, 0.f}));
    EXPECT_TRUE(driver.services().jobs.empty());
    EXPECT_EQ(driver.services().textures_uploaded, 2);

    // A right-click copies the image, and a refusing clipboard shows the composed text.
    auto right_click = [&] { click_at(body, centre, 1); };
    right_click();
    EXPECT_EQ(app->status, "图片已复制到剪贴板");
    ASSERT_EQ(driver.services().clipboard_images.size(), 1u);
    EXPECT_EQ(driver.services().clipboard_images[0].width, 200u);
    driver.services().clipboard_error = "no clipboard program is installed";
    right_click();
    EXPECT_EQ(app->status, "复制失败: 写入剪贴板失败: no clipboard program is installed");
}

// Both buttons released on the image in one frame: it opens in the viewer and is copied.
TEST_F(TextViewTest, PrimaryAndSecondaryReleaseInOneFrameDoBoth) {
    Body body;
    const std::string url = "http://img.example/a.png";
    body.images = {url};
    body.show_text = false;
    app->images[url] = image_of(200, 100);
    frames(body, 2);
    const auto image = driver.find_item("image");
    ASSERT_TRUE(image);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((image->min.x + image->max.x) / 2, (image->min.y + image->max.y) / 2);
    draw(body);
    io.MouseDown[0] = io.MouseDown[1] = true;
    draw(body);
    io.MouseDown[0] = io.MouseDown[1] = false;
    draw(body);
    EXPECT_EQ(app->viewer.url, url);
    EXPECT_EQ(app->status, "图片已复制到剪贴板");
    EXPECT_EQ(driver.services().clipboard_images.size(), 1u);
}

}  // namespace
}  // namespace trelvo
