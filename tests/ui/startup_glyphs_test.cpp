// The start-up glyph list against the UI's own fixed texts: every character beyond ASCII in
// a string literal of the UI's sources is in the list, so no panel text waits for its glyphs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "ui/startup.h"

namespace trelvo {
namespace {

// The contents of the double-quoted literals of C++ source `code`, comments and character
// literals skipped.
std::vector<std::string> string_literals(const std::string& code) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < code.size()) {
        if (code.compare(i, 2, "//") == 0) {
            i = code.find('\n', i);
            if (i == std::string::npos) break;
        } else if (code.compare(i, 2, "/*") == 0) {
            i = code.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (code[i] == '"' || code[i] == '\'') {
            const char quote = code[i++];
            std::string literal;
            while (i < code.size() && code[i] != quote) {
                if (code[i] == '\\' && i + 1 < code.size()) literal += code[i++];
                literal += code[i++];
            }
            ++i;
            if (quote == '"') out.push_back(std::move(literal));
        } else {
            ++i;
        }
    }
    return out;
}

std::set<char32_t> non_ascii_code_points(std::string_view text) {
    std::set<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        size_t len = 1;
        const char32_t c = decode_utf8_at(text, i, &len);
        if (c >= 0x80) out.insert(c);
        i += len == 0 ? 1 : len;
    }
    return out;
}

std::string utf8_of(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

TEST(StartupGlyphs, ListHoldsEveryCharacterOfTheUiTexts) {
    const std::set<char32_t> listed = non_ascii_code_points(fixed_text_glyphs());
    const std::filesystem::path ui = std::filesystem::path(TRELVO_SOURCE_DIR) / "ui";
    ASSERT_TRUE(std::filesystem::is_directory(ui)) << ui;

    size_t files = 0;
    size_t characters = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ui)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string code{std::istreambuf_iterator<char>(in), {}};
        for (const std::string& literal : string_literals(code)) {
            for (char32_t c : non_ascii_code_points(literal)) {
                ++characters;
                EXPECT_TRUE(listed.contains(c))
                    << "'" << utf8_of(c) << "' of \"" << literal << "\" in " << entry.path();
            }
        }
    }
    // The scan found the panels' texts at all.
    EXPECT_GT(files, 20u);
    EXPECT_GT(characters, 200u);
}

TEST(StartupGlyphs, LiteralScannerSkipsCommentsAndCharacterLiterals) {
    const std::string code =
        "// \"注释\"\n/* \"块\" */ char c = '\"'; auto a = \"甲\\\"乙\"; auto b = \"丙\";";
    EXPECT_EQ(string_literals(code), (std::vector<std::string>{"甲\\\"乙", "丙"}));
}

}  // namespace
}  // namespace trelvo
