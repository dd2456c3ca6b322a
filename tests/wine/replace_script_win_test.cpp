// The update's restart procedure for real: a copy of this test binary plays the running
// program, writes the batch script and starts it through cmd; Wine's cmd runs the script,
// which waits (through a timeout.exe of our own in the system folder: Wine has none), moves
// the download over the program, starts the new program and deletes itself. Copies named
// timeout.exe planted in the program's folder, the temporary folder and on the PATH must
// never run. The WinRestartChinese tests run in a Chinese locale
// (tests/wine/with_chinese_locale.sh), with Chinese folder names.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/os.h"
#include "platform/win_text.h"
#include "wine_support.h"

namespace trelvo {
namespace {

using test::TempFolder;

constexpr const char* kNewBuildTrailer = "-- new build --";

// How the running program starts the script: through the restart procedure itself, or with
// the download staged beside the program ("<program>.new"), so the script's move is a
// rename within one folder.
enum class Through { Procedure, StagedDownload };

// Where the program lives and which folder is its temporary one, under the test's root.
struct Layout {
    std::wstring install = L"Program Files";
    std::wstring temp = L"Temp Folder";
};

// The folders where a planted timeout.exe waits to be run by mistake.
std::vector<std::filesystem::path> planted_folders(const std::filesystem::path& root,
                                                   const Layout& layout) {
    return {root / layout.install, root / layout.temp, root / "bin"};
}

// Windows has timeout.exe in its system folder, Wine has none: this binary stands in.
void install_system_timeout(const std::filesystem::path& self) {
    const auto system_timeout = os::system_program_path("timeout.exe");
    ASSERT_TRUE(system_timeout);
    std::error_code ec;
    if (std::filesystem::file_size(*system_timeout, ec) == std::filesystem::file_size(self)) return;
    std::filesystem::copy_file(self, *system_timeout,
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
}

// Every process the restart starts (cmd, the script's console, the new program) stays in
// one job, so a script left waiting at "pause" is ended with the test.
class RestartRun {
  public:
    RestartRun() : job_(CreateJobObjectW(nullptr, nullptr)) {}
    ~RestartRun() {
        if (lock_ != INVALID_HANDLE_VALUE) CloseHandle(lock_);
        if (job_) {
            TerminateJobObject(job_, 1);
            CloseHandle(job_);
        }
    }

    // Lays out the program, the download and the timeout stand-in under `root` (folders
    // with spaces, as user folders have them) and has the program start the replace script
    // as `through` says.
    DWORD run(const std::filesystem::path& root, bool keep_program_open,
              Through through = Through::Procedure, const Layout& layout = {}) {
        const auto self = *os::executable_path();
        program = root / layout.install / "trelvo-quick-query.exe";
        temp = root / layout.temp;
        download = through == Through::Procedure
                       ? temp / "trelvo_update.tmp.exe"
                       : std::filesystem::path(program.native() + L".new");
        marker = root / "started.txt";
        const auto bin = root / "bin";
        install_system_timeout(self);
        for (const auto& dir : planted_folders(root, layout)) {
            std::filesystem::create_directories(dir);
            std::filesystem::copy_file(self, dir / "timeout.exe");
        }
        std::filesystem::copy_file(self, program);
        // A PE file runs with bytes appended, so the trailer tells the builds apart.
        test::write_file(download, test::read_file(self) + kNewBuildTrailer);
        // A handle that shares no delete access makes the move fail, as a program still
        // running (or a virus scanner) would.
        if (keep_program_open) {
            lock_ = CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        }

        // The program's environment: its own temporary folder, a timeout.exe on the PATH.
        wchar_t old_path[32768];
        GetEnvironmentVariableW(L"PATH", old_path, 32768);
        const std::wstring path = bin.wstring() + L";" + old_path;
        SetEnvironmentVariableW(L"PATH", path.c_str());
        SetEnvironmentVariableW(L"TMP", temp.c_str());
        SetEnvironmentVariableW(L"TEMP", temp.c_str());
        const wchar_t* mode =
            through == Through::Procedure ? L"TRELVO_WINE_RESTART" : L"TRELVO_WINE_STAGED_RESTART";
        SetEnvironmentVariableW(mode, marker.c_str());

        std::wstring line = L"\"" + program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                            CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
        SetEnvironmentVariableW(mode, nullptr);
        SetEnvironmentVariableW(L"PATH", old_path);
        SetEnvironmentVariableW(L"TMP", nullptr);
        SetEnvironmentVariableW(L"TEMP", nullptr);
        if (!started) return 1000;
        AssignProcessToJobObject(job_, process.hProcess);
        ResumeThread(process.hThread);
        WaitForSingleObject(process.hProcess, 30000);
        DWORD code = 1001;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }

    // The replace script in the temporary folder ("trelvo_update.<unique>.bat" from the
    // procedure); a name that is not there once it is gone.
    std::filesystem::path script() const {
        for (const auto& entry : std::filesystem::directory_iterator(temp)) {
            const std::wstring name = entry.path().filename().wstring();
            if (name.starts_with(L"trelvo_update.") && name.ends_with(L".bat")) return entry.path();
        }
        return temp / "trelvo_update.bat";
    }

    std::filesystem::path program, temp, download, marker;

  private:
    HANDLE job_;
    HANDLE lock_ = INVALID_HANDLE_VALUE;
};

bool ends_with_trailer(const std::filesystem::path& path) {
    return test::read_file(path).ends_with(kNewBuildTrailer);
}

// The script's text as cmd reads it: in the code page of a new console.
std::wstring script_as_cmd_reads_it(const std::filesystem::path& script) {
    const std::string bytes = test::read_file(script);
    std::wstring text(bytes.size(), L'\0');
    const int length =
        MultiByteToWideChar(GetOEMCP(), 0, bytes.data(), static_cast<int>(bytes.size()),
                            text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(length, 0)));
    return text;
}

// The old program replaced, the new one started, the script gone, no planted timeout run.
void expect_replaced_and_restarted(const RestartRun& restart, bool script_deletes_itself = true) {
    ASSERT_TRUE(test::wait_for([&] { return std::filesystem::exists(restart.marker); }))
        << "the new build was not started";
    EXPECT_TRUE(ends_with_trailer(restart.program));
    if (script_deletes_itself) {
        EXPECT_TRUE(test::wait_for([&] { return !std::filesystem::exists(restart.script()); }))
            << "the script did not delete itself";
    }
    for (const auto& dir :
         {restart.program.parent_path(), restart.temp, restart.marker.parent_path() / "bin"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / test::kPlantedRanFile))
            << "a planted timeout.exe ran in " << win::to_utf8(dir.native());
    }
}

TEST(WinRestart, ScriptMovesTheDownloadStartsTheNewBuildAndDeletesItself) {
    TempFolder folder;
    RestartRun restart;
    ASSERT_EQ(restart.run(folder.path(), false), 0u);
    // The script is in place the moment the program has ended; it waits two seconds first.
    EXPECT_TRUE(std::filesystem::exists(restart.script()));
    const std::string script = test::read_file(restart.script());
    EXPECT_NE(script.find("\" \"" + win::to_utf8(restart.program.wstring()) + "\"\r\n"),
              std::string::npos)
        << script;
    expect_replaced_and_restarted(restart);
}

// Temporary folders with characters cmd treats specially, and no space to make anything
// quote them: the script must still run.
TEST(WinRestart, RunsFromATemporaryFolderWithCmdSpecialCharacters) {
    for (const std::wstring temp : {L"t&mp", L"t^mp", L"t%OS%mp"}) {
        SCOPED_TRACE(win::to_utf8(temp));
        TempFolder folder;
        RestartRun restart;
        ASSERT_EQ(restart.run(folder.path(), false, Through::Procedure, {L"Programs", temp}), 0u);
        // Wine's cmd expands "%OS%" again in what "%~f0" gives (Windows' does not), so
        // under Wine the script's last line misses it there.
        expect_replaced_and_restarted(restart, temp.find(L'%') == std::wstring::npos);
    }
}

TEST(WinRestart, StagedDownloadIsRenamedOverTheProgram) {
    TempFolder folder;
    RestartRun restart;
    ASSERT_EQ(restart.run(folder.path(), false, Through::StagedDownload), 0u);
    expect_replaced_and_restarted(restart);
    EXPECT_FALSE(std::filesystem::exists(restart.download));
}

// Chinese install and temporary folders, as a user named in Chinese has them. Run in a
// Chinese locale: a new console reads code page 936, and the script is written in it.
TEST(WinRestartChinese, ReplacesTheProgramInChineseFolders) {
    ASSERT_EQ(GetOEMCP(), 936u) << "run through with_chinese_locale.sh";
    const struct {
        Through through;
        Layout layout;
    } cases[] = {
        {Through::StagedDownload, {L"报价 程序", L"临时 文件夹"}},
        {Through::Procedure, {L"报价", L"临时"}},
        {Through::Procedure, {L"报价", L"临时&文件"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win::to_utf8(c.layout.install));
        TempFolder folder;
        RestartRun restart;
        ASSERT_EQ(restart.run(folder.path(), false, c.through, c.layout), 0u);
        ASSERT_TRUE(std::filesystem::exists(restart.script()));
        EXPECT_NE(script_as_cmd_reads_it(restart.script())
                      .find(L"\" \"" + restart.program.wstring() + L"\"\r\n"),
                  std::wstring::npos);
        expect_replaced_and_restarted(restart);
        if (c.through == Through::StagedDownload) {
            EXPECT_FALSE(std::filesystem::exists(restart.download));
        }
    }
}

TEST(WinRestart, FailedMoveKeepsBothFilesAndTheScript) {
    TempFolder folder;
    RestartRun restart;
    ASSERT_EQ(restart.run(folder.path(), true), 0u);
    // Past the script's two-second wait and its move.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    // The procedure staged the download beside the program; the failed move leaves it there
    // for the user to copy by hand, as the script's message says.
    EXPECT_TRUE(std::filesystem::exists(restart.program.native() + L".new"));
    EXPECT_TRUE(std::filesystem::exists(restart.script()));
    EXPECT_FALSE(ends_with_trailer(restart.program));
    EXPECT_FALSE(std::filesystem::exists(restart.marker));
}

}  // namespace
}  // namespace trelvo
