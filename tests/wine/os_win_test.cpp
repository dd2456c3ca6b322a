// The Windows operating-system adapter: folders, the executable, file times, process
// start with quoted arguments, the update's output file.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <set>

#include "platform/command_line_win.h"
#include "platform/os.h"
#include "platform/win_text.h"
#include "support/error_of.h"
#include "wine_support.h"

namespace trelvo {
namespace {

using test::TempFolder;

// Each argument must come back unchanged from the system's own command-line splitter.
TEST(WinCommandLine, QuotingRoundTripsThroughTheSystemSplitter) {
    struct Case {
        std::wstring argument;
        std::wstring quoted;
    };
    // Backslashes are doubled only where a quote follows them. "C:\dir\file" stays bare, but
    // "C:\with space\" needs quotes, so its trailing backslash is doubled so that it does not
    // escape the closing quote. In a\\"b the two backslashes before the quote become four, and one
    // more escapes the quote itself.
    const Case cases[] = {
        {L"plain", L"plain"},
        {L"url.dll,FileProtocolHandler", L"url.dll,FileProtocolHandler"},
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\dir\\file", L"C:\\dir\\file"},
        {L"C:\\with space\\", L"\"C:\\with space\\\\\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"https://example.com/a b?q=1&x=\u62a5\u4ef7",
         L"\"https://example.com/a b?q=1&x=\u62a5\u4ef7\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::quote_argument(c.argument), c.quoted);
        // The trailing "last" argument shows that the quoted argument ends where it should and
        // does not swallow its neighbour.
        const std::wstring line = win::command_line(L"prog.exe", {c.argument, L"last"});
        int count = 0;
        wchar_t** parts = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(parts, nullptr);
        // Three parts are expected: the program name counts as the first, then the argument under
        // test, then "last". Wrong quoting would split or merge them.
        ASSERT_EQ(count, 3) << win::to_utf8(line);
        EXPECT_EQ(std::wstring(parts[1]), c.argument) << win::to_utf8(line);
        EXPECT_EQ(std::wstring(parts[2]), L"last");
        // CommandLineToArgvW returns one block that LocalFree releases.
        LocalFree(parts);
    }
}

// cmd reads its command line by rules of its own: an argument holding one of its special
// characters goes in quotes, or "t&mp" would end one command and start another.
TEST(WinCommandLine, CmdArgumentsWithSpecialCharactersAreQuoted) {
    // These cases quote for characters that mean something to cmd but not to the system splitter.
    // A comma leaves quote_argument's output bare, as url.dll,FileProtocolHandler shows above, yet
    // "a,b;c=d" is quoted here.
    const struct {
        std::wstring argument;
        std::wstring quoted;
    } cases[] = {
        {L"/c", L"/c"},
        {L"start", L"start"},
        {L"", L"\"\""},
        {L"trelvo_update.bat", L"trelvo_update.bat"},
        {L"C:\\t&mp\\a.bat", L"\"C:\\t&mp\\a.bat\""},
        {L"C:\\t^mp\\", L"\"C:\\t^mp\\\\\""},
        {L"a|b", L"\"a|b\""},
        {L"(x)", L"\"(x)\""},
        {L"<in>", L"\"<in>\""},
        {L"a,b;c=d", L"\"a,b;c=d\""},
        {L"100%", L"\"100%\""},
        {L"wow!", L"\"wow!\""},
        {L"two words", L"\"two words\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::quote_cmd_argument(c.argument), c.quoted) << win::to_utf8(c.argument);
    }
}

// Through the real cmd: each argument reaches the program cmd starts unchanged.
TEST(WinOs, CmdPassesSpecialCharactersThroughUnchanged) {
    TempFolder folder;
    const auto marker = folder.path() / "args.txt";
    // The copy of this test binary is the program cmd starts. The expected content below shows it
    // writing each argument it gets, one per line, to the file named by TRELVO_WINE_MARKER.
    std::filesystem::copy_file(*os::executable_path(), folder.path() / "host.exe");
    SetEnvironmentVariableW(L"TRELVO_WINE_MARKER", marker.c_str());
    // host.exe by its bare name, found in cmd's current folder.
    auto error = test::error_of(os::spawn_system_program(
        "cmd.exe", {"/c", "host.exe", "a&b", "c^d", "(e)", "f|g", "x,y;z=w", "报价&临时"},
        folder.path()));
    // The variable is set only around the spawn, since the child takes its environment at start;
    // later tests then start without it.
    SetEnvironmentVariableW(L"TRELVO_WINE_MARKER", nullptr);
    ASSERT_FALSE(error) << *error;
    // Waiting for a trailing newline, not just any content, avoids comparing a half-written line.
    ASSERT_TRUE(test::wait_for([&] { return test::read_file(marker).ends_with("\n"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(test::read_file(marker), "a&b\nc^d\n(e)\nf|g\nx,y;z=w\n报价&临时\n");
}

TEST(WinOs, SystemProgramsComeFromTheSystemFolderOnly) {
    // GetSystemDirectoryW returns 0 only on failure. The extra slot leaves room for the
    // terminating NUL.
    wchar_t system[MAX_PATH + 1] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH + 1), 0u);
    const auto cmd = os::system_program_path("cmd.exe");
    ASSERT_TRUE(cmd);
    EXPECT_EQ(*cmd, std::filesystem::path(system) / "cmd.exe");
    EXPECT_TRUE(std::filesystem::exists(*cmd));

    // A program of that name in the current folder is not the system's.
    TempFolder folder;
    // The copy exists only in the working folder given to spawn_system_program. The expected "(os
    // error 2)", the system's file-not-found code, shows that folder is not searched.
    std::filesystem::copy_file(*os::executable_path(), folder.path() / "trelvo-only-here.exe");
    auto error =
        test::error_of(os::spawn_system_program("trelvo-only-here.exe", {}, folder.path()));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("(os error 2)"), std::string::npos) << *error;
}

TEST(WinOs, StartsAProgramWithItsArgumentsUnchanged) {
    TempFolder folder;
    const auto marker = folder.path() / "args.txt";
    SetEnvironmentVariableW(L"TRELVO_WINE_MARKER", marker.c_str());
    auto exe = os::executable_path();
    ASSERT_TRUE(exe);
    auto error = test::error_of(os::spawn_detached(
        win::to_utf8(exe->wstring()), {"url.dll,FileProtocolHandler", "http://x/a b?c=\"d\"", ""}));
    SetEnvironmentVariableW(L"TRELVO_WINE_MARKER", nullptr);
    ASSERT_FALSE(error) << *error;
    ASSERT_TRUE(test::wait_for([&] { return test::read_file(marker).size() > 0; }));
    // The child writes and closes in one go; give it a moment to finish the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(test::read_file(marker), "url.dll,FileProtocolHandler\nhttp://x/a b?c=\"d\"\n\n");
}

TEST(WinOs, MissingProgramGivesTheSystemError) {
    // No program of this name can be found, so the error must carry the system's own code 2.
    auto error = test::error_of(os::spawn_detached("trelvo-no-such-program-here", {"x"}));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("(os error 2)"), std::string::npos) << *error;
}

TEST(WinOs, FoldersAndExecutable) {
    // The error_code overloads turn a filesystem failure into false instead of an exception.
    std::error_code ec;
    auto temp = os::temp_dir();
    ASSERT_TRUE(temp) << temp.error();
    EXPECT_TRUE(std::filesystem::is_directory(*temp, ec));
    auto app_data = os::local_app_data_dir();
    ASSERT_TRUE(app_data);
    EXPECT_TRUE(std::filesystem::is_directory(*app_data, ec));
    auto exe = os::executable_path();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(std::filesystem::is_regular_file(*exe, ec));
    EXPECT_EQ(exe->extension(), ".exe");
}

TEST(WinOs, FileTimesInMillisecondsSinceTheUnixEpoch) {
    TempFolder folder;
    const auto path = folder.path() / "dated.bin";
    test::write_file(path, "x");
    // Sets only the last-write time, SetFileTime's third time argument; FILE_WRITE_ATTRIBUTES is
    // the access that call needs.
    auto set_time = [&](int64_t file_time) {
        HANDLE file =
            CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // FILETIME holds the 64-bit count as a low and a high 32-bit half.
        FILETIME ft{static_cast<DWORD>(file_time), static_cast<DWORD>(file_time >> 32)};
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &ft));
        CloseHandle(file);
    };
    // FILETIME counts 100-nanosecond steps since 1601, and this is the count at the start of 1970,
    // so 10,000 steps make one millisecond.
    constexpr int64_t kEpoch = 116444736000000000;
    struct Case {
        int64_t file_time;
        int64_t ms;
    };
    // kEpoch + 17,000,000,001,234,567 steps divided by 10,000 gives 1,700,000,000,123 ms, losing
    // the trailing 4567. kEpoch - 10,000 is one millisecond before 1970, yet the expected value is
    // 0, not -1.
    const Case cases[] = {
        {kEpoch, 0},
        {kEpoch + 1'700'000'000'123'4567, 1'700'000'000'123},  // sub-millisecond part dropped
        {kEpoch - 10'000, 0},                                  // before 1970
    };
    for (const Case& c : cases) {
        set_time(c.file_time);
        EXPECT_EQ(os::file_mtime_ms(path), c.ms);
    }
    // A file that cannot be read gives 0 rather than an error.
    EXPECT_EQ(os::file_mtime_ms(folder.path() / "missing"), 0);
}

TEST(WinOs, OutFileTruncatesAndLetsOthersReadAndDelete) {
    TempFolder folder;
    const auto path = folder.path() / "out.bin";
    test::write_file(path, "old content that is longer");
    auto file = os::OutFile::create(path);
    ASSERT_TRUE(file) << file.error();
    // Seven bytes including CR LF and a NUL, built with an explicit length so the NUL is kept. The
    // read-back shows no newline translation and no stop at the NUL, and since this is shorter
    // than the old content it also shows that create truncates.
    ASSERT_FALSE(test::error_of(file->write_all(std::string("new\r\n\0x", 7))));
    // Another process may read and delete the file while it is open.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    ASSERT_FALSE(test::error_of(file->close()));
    EXPECT_EQ(test::read_file(path), std::string("new\r\n\0x", 7));

    auto missing = os::OutFile::create(folder.path() / "no-such-folder" / "out.bin");
    ASSERT_FALSE(missing);
    // Code 3 is the system's path-not-found error, given when the parent folder is missing.
    EXPECT_NE(missing.error().find("(os error 3)"), std::string::npos) << missing.error();
}

TEST(WinOs, UniqueFilesProcessesRenamesAndFreeSpace) {
    TempFolder folder;
    std::set<std::filesystem::path> paths;
    for (int i = 0; i < 32; ++i) {
        std::filesystem::path path;
        // create_unique fills path with the name it picked between the given prefix and suffix.
        auto file = os::OutFile::create_unique(folder.path(), "trelvo_update.7.", ".tmp.exe", path);
        ASSERT_TRUE(file) << file.error();
        ASSERT_FALSE(test::error_of(file->write_all(std::to_string(i))));
        ASSERT_FALSE(test::error_of(file->close()));
        EXPECT_EQ(test::read_file(path), std::to_string(i));
        paths.insert(path);
    }
    // Thirty-two distinct paths mean no two calls reused a name.
    EXPECT_EQ(paths.size(), 32u);

    EXPECT_EQ(os::current_process_id(), GetCurrentProcessId());
    EXPECT_TRUE(os::process_running(os::current_process_id()));
    // An id expected to belong to no process must read as not running.
    EXPECT_FALSE(os::process_running(0xFFFFFFF0u));

    test::write_file(folder.path() / "from", "new");
    test::write_file(folder.path() / "to", "old");
    EXPECT_FALSE(test::error_of(os::rename_over(folder.path() / "from", folder.path() / "to")));
    EXPECT_EQ(test::read_file(folder.path() / "to"), "new");
    // The source is gone after the first rename, so repeating it must fail.
    EXPECT_TRUE(test::error_of(os::rename_over(folder.path() / "from", folder.path() / "to")));

    const auto free = os::free_space(folder.path());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
}

// The cache's leftover sweep knows a temporary file by the name the replacement gives it.
TEST(WinOs, ReplaceFileTargetReadsTheReplacementsTemporaryNames) {
    // The target is the name before the ".<number>.<number>.tmp" suffix.
    EXPECT_EQ(os::replace_file_target("0123456789abcdef.json.4242.123456789.tmp"),
              "0123456789abcdef.json");
    // Each rejected name breaks one rule: it has no suffix, only one number, a non-digit in a
    // number, text after .tmp, an empty target or an empty number.
    for (const char* name : {"0123456789abcdef.json", "x.json.42.tmp", "x.json.4a.1.tmp",
                             "x.json.1.2.tmp.bak", ".1.2.tmp", "x.json..2.tmp"}) {
        EXPECT_EQ(os::replace_file_target(name), std::nullopt) << name;
    }
}

}  // namespace
}  // namespace trelvo
