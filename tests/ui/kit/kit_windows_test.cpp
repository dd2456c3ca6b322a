// The layer's window helpers: wheel amount, wrapping of Chinese text, window area.
#include <gtest/gtest.h>

#include <sstream>

#include "support/ui_driver.h"
#include "ui/kit/kit.h"

namespace trelvo {
namespace {

using test::UiDriver;

// Splits text at each line feed with getline. The line feeds themselves are dropped, and text that
// ends in one yields no trailing empty entry. The wrapping test relies on this to rejoin the lines
// and compare them with the input.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each case puts a wheel amount and the modifier keys into ImGui's IO before a frame, then reads
// kit::wheel_points inside it. For example, 2.5 lines give 2.5 × 50 = 125 points, while Shift or
// Ctrl held gives 0 whatever the wheel says.
TEST(KitWheel, OneLineIsFiftyPointsAndShiftOrCtrlMakeItZero) {
    UiDriver driver;
    const struct {
        float lines;
        bool shift, ctrl;
        float points;
    } cases[] = {{1.f, false, false, 50.f},   {-1.f, false, false, -50.f},
                 {2.5f, false, false, 125.f}, {0.f, false, false, 0.f},
                 {1.f, true, false, 0.f},     {1.f, false, true, 0.f}};
    for (const auto& c : cases) {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseWheel = c.lines;
        io.KeyShift = c.shift;
        io.KeyCtrl = c.ctrl;
        // Starts at -1 so that a frame that never ran the callback fails even the cases that
        // expect zero.
        float points = -1.f;
        driver.frame([&] { points = kit::wheel_points(); });
        EXPECT_EQ(points, c.points) << c.lines << c.shift << c.ctrl;
    }
}

TEST(KitWrapText, ChineseBreaksBetweenCharactersAndWordsAtSpaces) {
    UiDriver driver;
    const std::string chinese =
        "请点击下方按钮打开验证页，在浏览器中完成算术题验证（约 10 分钟内有效）。"
        "验证通过后回到本程序点击「已完成验证，重试」。";
    const float width = 200.f;
    std::string wrapped, words;
    std::vector<float> widths;
    driver.frame([&] {
        // Each line is measured at the same 13-point size the text was wrapped at, so its width
        // compares directly with the 200-point limit.
        wrapped = kit::wrap_text(chinese, 13.f, width);
        for (const auto& line : lines_of(wrapped)) widths.push_back(kit::text_size(line, 13.f).x);
        words = kit::wrap_text("alpha beta gamma delta epsilon", 13.f, 60.f);
    });
    const auto lines = lines_of(wrapped);
    // More than two lines guarantees at least one line besides the last, which the fill check
    // below needs.
    ASSERT_GT(lines.size(), 2u);
    std::string joined;
    for (const auto& line : lines) joined += line;
    // Concatenating the lines without separators gives back the input only if wrapping inserted
    // line feeds and dropped nothing, not even the spaces around 10.
    EXPECT_EQ(joined, chinese) << "only line feeds are added";
    for (size_t i = 0; i < widths.size(); ++i) {
        EXPECT_LE(widths[i], width) << lines[i];
        if (i + 1 < widths.size()) {
            // Every line but the last must use over 80% of the width, above 160 of 200 points, so
            // breaks fall between characters and not only at the few spaces.
            EXPECT_GT(widths[i], width * 0.8f) << "lines are filled: " << lines[i];
        }
    }
    const auto word_lines = lines_of(words);
    EXPECT_GT(word_lines.size(), 1u);
    for (const auto& line : word_lines) {
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            // Padding both sides with spaces makes find match whole words only, so a fragment such
            // as "gam" fails even though it occurs inside "gamma".
            EXPECT_NE(std::string(" alpha beta gamma delta epsilon ").find(" " + word + " "),
                      std::string::npos)
                << "a word was cut: " << line;
        }
    }
}

}  // namespace
}  // namespace trelvo
