// The batch script's encoding: the console's code page when the text fits it, else UTF-8
// with the switch to UTF-8 on its first line. (Run under Wine: tests/wine.)
#include <gtest/gtest.h>

#include <algorithm>

#include "update/replace_script.h"

namespace trelvo {
namespace {

// Stand-ins for a console code page: one that holds only ASCII, one that holds everything
// (and marks what it made, to show its bytes are the script's).
std::optional<std::string> ascii_console(std::string_view text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; })) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> marking_console(std::string_view text) {
    return "[cp]" + std::string(text);
}

constexpr const char* kTimeout = "C:\\Windows\\system32\\timeout.exe";

std::vector<std::string> lines_of(const std::string& script) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = script.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(script.substr(start, end - start));
    }
    EXPECT_EQ(start, script.size()) << "the last line ends with CR LF";
    return lines;
}

TEST(BatchScript, WrittenInTheConsoleCodePageWhenTheTextFitsElseUtf8WithTheSwitch) {
    struct Case {
        const char* download;
        const char* program;
        ConsoleEncoding console;
        const char* first_line;
    };
    const Case cases[] = {
        // The message is Chinese: an ASCII console never holds the script.
        {"C:\\T\\trelvo.exe.new", "C:\\T\\trelvo.exe", ascii_console,
         "@echo off & chcp 65001 >nul"},
        {"C:\\报价\\trelvo.exe.new", "C:\\报价\\trelvo.exe", ascii_console,
         "@echo off & chcp 65001 >nul"},
        {"C:\\报价\\trelvo.exe.new", "C:\\报价\\trelvo.exe", marking_console, "[cp]@echo off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const auto lines = lines_of(
            replace_script_bat(c.download, c.program, "C:\\T\\s.bat", kTimeout, c.console));
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_EQ(lines[0], c.first_line);
        // By its full path: a "timeout" in the script's current folder never runs.
        EXPECT_EQ(lines[1], "\"C:\\Windows\\system32\\timeout.exe\" /t 2 /nobreak >nul");
        EXPECT_EQ(lines[2], std::string("move /y \"") + c.download + "\" \"" + c.program + "\"");
        EXPECT_EQ(lines[8], std::string("start \"\" \"") + c.program + "\"");
        EXPECT_EQ(lines[9], "del /q \"%~f0\"");
    }
}

TEST(BatchScript, PercentSignsInPathsAreDoubledSoCmdExpandsNothing) {
    // cmd expands "%TEMP%" even between quotes: the move would name another file.
    const auto lines = lines_of(replace_script_bat("C:\\a%TEMP%b\\t.exe.new", "C:\\a%TEMP%b\\t.exe",
                                                   "s.bat", kTimeout, marking_console));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2], "move /y \"C:\\a%%TEMP%%b\\t.exe.new\" \"C:\\a%%TEMP%%b\\t.exe\"");
    EXPECT_EQ(lines[4],
              "echo 替换失败: 请手动将 \"C:\\a%%TEMP%%b\\t.exe.new\" 复制到 "
              "\"C:\\a%%TEMP%%b\\t.exe\"");
    EXPECT_EQ(lines[8], "start \"\" \"C:\\a%%TEMP%%b\\t.exe\"");
    EXPECT_EQ(lines[9], "del /q \"%~f0\"");
}

TEST(BatchScript, TheSwitchChangesOnlyTheFirstLine) {
    const auto fits =
        replace_script_bat("C:\\报价\\a.new", "C:\\报价\\a.exe", "s.bat", kTimeout,
                           [](std::string_view text) { return std::optional<std::string>(text); });
    const auto utf8 =
        replace_script_bat("C:\\报价\\a.new", "C:\\报价\\a.exe", "s.bat", kTimeout, ascii_console);
    const auto a = lines_of(fits);
    const auto b = lines_of(utf8);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a[0], "@echo off");
    EXPECT_EQ(std::vector(a.begin() + 1, a.end()), std::vector(b.begin() + 1, b.end()));
}

}  // namespace
}  // namespace trelvo
