// The browser hand-off on Windows: rundll32 gets the URL with every byte outside ASCII
// percent-encoded, since it passes the handler the ANSI form of its command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/os.h"
#include "platform/win_text.h"
#include "wine_support.h"

namespace trelvo {
namespace {

using test::TempFolder;

TEST(WinHandoff, RundllGetsTheUrlInAscii) {
    TempFolder folder;
    // A program's own folder is searched first for "rundll32": a copy of this binary there
    // records its arguments instead of opening a browser.
    const auto self = *os::executable_path();
    const auto host = folder.path() / "host.exe";
    std::filesystem::copy_file(self, host);
    std::filesystem::copy_file(self, folder.path() / "rundll32.exe");
    const auto marker = folder.path() / "arguments.txt";

    SetEnvironmentVariableW(L"TRELVO_WINE_OPEN_URL",
                            L"https://wpa.qq.example/msgrd?v=3&site=鹭汀商行&menu=yes");
    SetEnvironmentVariableW(L"TRELVO_WINE_MARKER", marker.c_str());
    std::wstring line = L"\"" + host.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process);
    SetEnvironmentVariableW(L"TRELVO_WINE_OPEN_URL", nullptr);
    SetEnvironmentVariableW(L"TRELVO_WINE_MARKER", nullptr);
    ASSERT_TRUE(started);
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 1001;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(code, 0u);

    // Both arguments are written once the recorder has ended.
    ASSERT_TRUE(test::wait_for([&] {
        const std::string text = test::read_file(marker);
        return std::count(text.begin(), text.end(), '\n') == 2;
    }));
    EXPECT_EQ(test::read_file(marker),
              "url.dll,FileProtocolHandler\n"
              "https://wpa.qq.example/msgrd?v=3&site=%E9%B9%AD%E6%B1%80%E5%95%86%E8%A1%8C"
              "&menu=yes\n");
}

}  // namespace
}  // namespace trelvo
