// Entry of the Windows test binary. Besides running the tests, the same .exe stands in for
// the programs that the process-start tests start:
// - named timeout.exe: Wine has no "timeout"; "timeout /t N /nobreak" sleeps N seconds;
// - named timeout.exe or rundll32.exe outside the system folder: a planted copy, which
//   leaves test::kPlantedRanFile in its own folder (and otherwise does as above);
// - with TRELVO_WINE_MARKER set: writes its arguments, one per line, to that file and ends
//   (the "new program" of the replace script, and the receiver of quoted arguments);
// - with TRELVO_WINE_RESTART set: runs the update's restart procedure as the program would,
//   with that variable's value as the marker of the program it starts;
// - with TRELVO_WINE_STAGED_RESTART set: the same with the download staged beside the
//   program as "<program>.new": writes the replace script for it into the temporary folder
//   and starts it through cmd, as the procedure does, then ends with 0;
// - with TRELVO_WINE_OPEN_URL set: hands that URL to the browser as the program does
//   (DesktopServices::open_url) and ends with 0, or 1 when the handler did not start.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/os.h"
#include "platform/sha256.h"
#include "platform/win_text.h"
#include "ui/desktop_services.h"
#include "update/replace_script.h"
#include "wine_support.h"

namespace {

// This process's own file name, lower-cased.
std::wstring own_name() {
    auto name = trelvo::os::executable_path()->filename().wstring();
    for (auto& c : name) c = static_cast<wchar_t>(towlower(c));
    return name;
}

// A copy named after a system program but started from elsewhere says so beside itself.
void report_if_planted() {
    const auto self = *trelvo::os::executable_path();
    const auto system = trelvo::os::system_program_path("timeout.exe")->parent_path();
    if (_wcsicmp(self.parent_path().c_str(), system.c_str()) != 0) {
        std::ofstream(self.parent_path() / trelvo::test::kPlantedRanFile) << "ran\n";
    }
}

int staged_restart() {
    const auto program = trelvo::os::executable_path();
    const auto temp = trelvo::os::temp_dir();
    if (!program || !temp) return 2;
    const std::filesystem::path download = program->native() + L".new";
    const auto script = *temp / "trelvo_update.bat";
    const auto timeout = trelvo::os::system_program_path("timeout.exe");
    auto file = trelvo::os::OutFile::create(script);
    if (!timeout || !file ||
        !file->write_all(trelvo::replace_script_bat(download, *program, script, *timeout)) ||
        !file->close()) {
        return 3;
    }
    return trelvo::start_replace_script(script) ? 0 : 4;
}

// The restart procedure on the download the test laid out as "trelvo_update.tmp.exe" in the
// temporary folder, with the size and digest of its bytes as the manifest's entry.
std::expected<void, std::string> verified_restart() {
    const auto temp = trelvo::os::temp_dir();
    if (!temp) return std::unexpected(temp.error());
    const auto download = *temp / "trelvo_update.tmp.exe";
    std::ifstream in(download, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    trelvo::Sha256 hash;
    hash.update(bytes);
    const trelvo::PlatformEntry entry{"trelvo", 1, bytes.size(), hash.hex_digest(), ""};
    return trelvo::start_replace_and_restart(download, entry);
}

}  // namespace

int main(int main_argc, char** main_argv) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring name = own_name();
    // A rundll32.exe records its arguments below, wherever it lies.
    if (name == L"rundll32.exe") report_if_planted();
    if (name == L"timeout.exe") {
        report_if_planted();
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::wstring(argv[i]) == L"/t") {
                std::this_thread::sleep_for(std::chrono::seconds(_wtoi(argv[i + 1])));
            }
        }
        return 0;
    }
    wchar_t restart_marker[MAX_PATH * 4];
    if (GetEnvironmentVariableW(L"TRELVO_WINE_RESTART", restart_marker, MAX_PATH * 4) > 0) {
        SetEnvironmentVariableW(L"TRELVO_WINE_RESTART", nullptr);
        SetEnvironmentVariableW(L"TRELVO_WINE_MARKER", restart_marker);
        if (auto restarted = verified_restart(); !restarted) {
            std::fprintf(stderr, "%s\n", restarted.error().c_str());
            return 1;
        }
        return 0;
    }
    if (GetEnvironmentVariableW(L"TRELVO_WINE_STAGED_RESTART", restart_marker, MAX_PATH * 4) > 0) {
        SetEnvironmentVariableW(L"TRELVO_WINE_STAGED_RESTART", nullptr);
        SetEnvironmentVariableW(L"TRELVO_WINE_MARKER", restart_marker);
        return staged_restart();
    }
    wchar_t url[4096];
    if (GetEnvironmentVariableW(L"TRELVO_WINE_OPEN_URL", url, 4096) > 0) {
        SetEnvironmentVariableW(L"TRELVO_WINE_OPEN_URL", nullptr);
        return trelvo::DesktopServices().open_url(trelvo::win::to_utf8(url)) ? 0 : 1;
    }
    wchar_t marker[MAX_PATH * 4];
    if (GetEnvironmentVariableW(L"TRELVO_WINE_MARKER", marker, MAX_PATH * 4) > 0) {
        std::ofstream out(std::filesystem::path(marker), std::ios::binary);
        for (int i = 1; i < argc; ++i) out << trelvo::win::to_utf8(argv[i]) << "\n";
        return 0;
    }
    LocalFree(argv);
    testing::InitGoogleTest(&main_argc, main_argv);
    return RUN_ALL_TESTS();
}
