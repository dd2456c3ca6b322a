// The browser hand-off on Windows starts the system's rundll32 by its full path: copies
// named rundll32.exe in the program's own folder and in the current folder never run.
// (Wine always runs its built-in rundll32 from the system folder, so no recorder can stand
// in for it there: the arguments' quoting is tested in os_win_test.cpp, their ASCII form
// in tests/ui/handoff_test.cpp.)
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/os.h"
#include "platform/win_text.h"
#include "wine_support.h"

namespace trelvo {
namespace {

using test::TempFolder;

TEST(WinHandoff, SystemRundllRunsNotACopyBesideTheProgramOrInTheCurrentFolder) {
    TempFolder folder;
    const auto self = *os::executable_path();
    const auto host = folder.path() / "host.exe";
    const auto current = folder.path() / "current";
    std::filesystem::create_directories(current);
    std::filesystem::copy_file(self, host);
    std::filesystem::copy_file(self, folder.path() / "rundll32.exe");
    std::filesystem::copy_file(self, current / "rundll32.exe");
    const auto marker = folder.path() / "arguments.txt";

    // A local page that does not exist: the system's handler finds nothing to open, and
    // no browser of the machine running the tests is asked.
    const auto page = folder.path() / "no-such-page.html";
    SetEnvironmentVariableW(L"TRELVO_WINE_OPEN_URL", page.c_str());
    SetEnvironmentVariableW(L"TRELVO_WINE_MARKER", marker.c_str());
    std::wstring line = L"\"" + host.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        current.c_str(), &startup, &process);
    SetEnvironmentVariableW(L"TRELVO_WINE_OPEN_URL", nullptr);
    SetEnvironmentVariableW(L"TRELVO_WINE_MARKER", nullptr);
    ASSERT_TRUE(started);
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 1001;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // 0: the hand-off started a rundll32.
    ASSERT_EQ(code, 0u);

    // A planted copy would have left its mark within moments.
    EXPECT_FALSE(test::wait_for(
        [&] {
            return std::filesystem::exists(folder.path() / test::kPlantedRanFile) ||
                   std::filesystem::exists(current / test::kPlantedRanFile) ||
                   std::filesystem::exists(marker);
        },
        std::chrono::seconds(3)));
}

}  // namespace
}  // namespace trelvo
