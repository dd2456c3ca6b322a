#include "update/replace_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "platform/sha256.h"
#include "support/error_of.h"
#include "support/temp_dir_test.h"

namespace trelvo {
namespace {

using test::read_file_bytes;
using test::write_file_bytes;

// Started as the restart child (a copy of this test program, see RestartEndsTheProgram...):
// run the restart procedure on the download and entry the environment names, before any
// test, and end as the program does, with 0 on success; a returned failure text ends it
// with 3.
const bool kRestartChild = [] {
    if (std::getenv("TRELVO_TEST_RESTART_CHILD") == nullptr) return false;
    const char* download = std::getenv("TRELVO_TEST_RESTART_DOWNLOAD");
    const char* size = std::getenv("TRELVO_TEST_RESTART_SIZE");
    const char* digest = std::getenv("TRELVO_TEST_RESTART_SHA256");
    if (!download || !size || !digest) std::_Exit(4);
    const PlatformEntry entry{"trelvo", 1, std::strtoull(size, nullptr, 10), digest, ""};
    auto failure = test::error_of(start_replace_and_restart(download, entry));
    if (!failure) std::_Exit(0);
    std::fprintf(stderr, "%s\n", failure->c_str());
    std::_Exit(3);
}();

// The manifest's entry for a build of these bytes.
PlatformEntry entry_of(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return PlatformEntry{"trelvo", 1, bytes.size(), hash.hex_digest(), ""};
}

// The replace scripts in `dir` ("trelvo_update.<unique>.sh").
size_t scripts_in(const std::filesystem::path& dir) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("trelvo_update.") && name.ends_with(".sh")) ++count;
    }
    return count;
}

// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

template <class F>
bool wait_for(F done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

TEST(ReplaceScript, BatchFileBytes) {
    const std::string download = "C:\\Users\\张三\\AppData\\Local\\Temp\\trelvo_update.tmp.exe";
    const std::string program = "D:\\Apps\\Trelvo Quick\\trelvo.exe";
    const std::string expected =
        "@echo off\r\n"
        "\"C:\\Windows\\system32\\timeout.exe\" /t 2 /nobreak >nul\r\n"
        "move /y \"" +
        download + "\" \"" + program +
        "\"\r\n"
        "if errorlevel 1 (\r\n"
        "echo 替换失败: 请手动将 \"" +
        download + "\" 复制到 \"" + program +
        "\"\r\n"
        "pause\r\n"
        "exit /b 1\r\n"
        ")\r\n"
        "start \"\" \"" +
        program +
        "\"\r\n"
        "del /q \"%~f0\"\r\n";
    EXPECT_EQ(replace_script_bat(download, program, "C:\\Temp\\trelvo_update.bat",
                                 "C:\\Windows\\system32\\timeout.exe"),
              expected);
}

TEST(ReplaceScript, BatchFileWritesBrokenPathBytesAsReplacementCharacter) {
    std::string script = replace_script_bat("/tmp/a\xFFz", "/p", "/tmp/s.bat", "/t");
    EXPECT_NE(script.find("move /y \"/tmp/a\xEF\xBF\xBDz\" \"/p\"\r\n"), std::string::npos)
        << script;
}

TEST(ReplaceScript, ShellScriptWaitsMovesThenRemovesItselfAndStartsTheProgram) {
    std::string script =
        replace_script_sh("/tmp/it's", "/opt/a b/app", "/tmp/trelvo_update.sh", 0750);
    // In this order: wait for the program to end, move, on failure restart the old program,
    // else remove the script and start the new one.
    EXPECT_TRUE(script.starts_with("#!/bin/sh\n")) << script;
    const std::string in_order[] = {"\nsleep 2\n",
                                    " && mv -f -- ",
                                    "\nif [ $? -ne 0 ]; then\n",
                                    "\nexec '/opt/a b/app' --replace-failed\n",
                                    "\nfi\n",
                                    "\nrm -f -- '/tmp/trelvo_update.sh'\n",
                                    "\nexec '/opt/a b/app'\n"};
    size_t at = 0;
    for (const std::string& part : in_order) {
        const size_t found = script.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << script;
        at = found + 1;
    }
    EXPECT_TRUE(script.ends_with("exec '/opt/a b/app'\n")) << script;
    EXPECT_NE(script.find("\nexec '/opt/a b/app' --replace-failed\n"), std::string::npos)
        << "a failed move starts the old program to show it";
    EXPECT_EQ(script.find('\r'), std::string::npos);
    EXPECT_NE(
        script.find("chmod 0750 -- '/tmp/it'\\''s' && mv -f -- '/tmp/it'\\''s' '/opt/a b/app'"),
        std::string::npos)
        << script;
}

// The signals of /proc/<pid>/status "SigIgn:" as a mask (bit n-1 for signal n).
uint64_t ignored_signals(const std::string& status) {
    const size_t at = status.find("SigIgn:");
    if (at == std::string::npos) return ~uint64_t{0};
    return std::stoull(status.substr(at + 7), nullptr, 16);
}

constexpr uint64_t kInterruptAndQuit =
    (uint64_t{1} << (SIGINT - 1)) | (uint64_t{1} << (SIGQUIT - 1));

// Ignores SIGINT and SIGQUIT in this process until destruction, as a program started from a
// background job of a shell does; children inherit that across exec.
class IgnoreInterrupts {
  public:
    IgnoreInterrupts() {
        old_int_ = std::signal(SIGINT, SIG_IGN);
        old_quit_ = std::signal(SIGQUIT, SIG_IGN);
    }
    ~IgnoreInterrupts() {
        std::signal(SIGINT, old_int_);
        std::signal(SIGQUIT, old_quit_);
    }

  private:
    void (*old_int_)(int) = nullptr;
    void (*old_quit_)(int) = nullptr;
};

class ReplaceScriptRun : public test::TempDirTest {
  protected:
    // Runs `program` (a copy of this test program) as the restart child on `download` and
    // `entry`, with this test's folder as its temporary one; its status as system gives it.
    int run_restart_child(const std::filesystem::path& program,
                          const std::filesystem::path& download, const PlatformEntry& entry,
                          const std::filesystem::path& err) const {
        const std::string command =
            "TRELVO_TEST_RESTART_CHILD=1 TRELVO_TEST_RESTART_DOWNLOAD='" + download.string() +
            "' TRELVO_TEST_RESTART_SIZE=" + std::to_string(entry.size) +
            " TRELVO_TEST_RESTART_SHA256=" + entry.sha256 + " XDG_RUNTIME_DIR='" + dir_.string() +
            "' '" + program.string() + "' </dev/null 2>'" + err.string() + "'";
        return std::system(command.c_str());
    }

    // A stand-in for the new build: it leaves a marker ("started" and its process status)
    // when it runs.
    std::string new_program() const {
        const std::string marker = (dir_ / "marker").string();
        return "#!/bin/sh\ncat /proc/$$/status > '" + marker + ".tmp'\nprintf started >> '" +
               marker + ".tmp'\nmv '" + marker + ".tmp' '" + marker + "'\n";
    }
};

TEST_F(ReplaceScriptRun, MovesTheDownloadStartsItAndDeletesItself) {
    // Quotes, spaces and shell syntax in a path must stay part of the path.
    const auto app_dir = dir_ / "it's a \"dir\" $(touch pwned) *";
    std::filesystem::create_directory(app_dir);
    const auto program = app_dir / "program";
    write_file_bytes(program, "#!/bin/sh\nexit 0\n");
    const auto download = dir_ / "trelvo_update.tmp";
    write_file_bytes(download, new_program());
    chmod(download.c_str(), 0600);
    const auto script = dir_ / "trelvo_update.sh";
    write_file_bytes(script, replace_script_sh(download, program, script, 0750));

    {
        IgnoreInterrupts as_from_a_background_job;
        auto error = test::error_of(os::spawn_detached("/bin/sh", {script.string()}));
        ASSERT_FALSE(error) << *error;
    }
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir_ / "marker"); },
                         std::chrono::seconds(10)));
    EXPECT_TRUE(
        wait_for([&] { return !std::filesystem::exists(script); }, std::chrono::seconds(5)));
    const std::string marker = read_file_bytes(dir_ / "marker");
    EXPECT_TRUE(marker.ends_with("started")) << marker;
    EXPECT_EQ(ignored_signals(marker) & kInterruptAndQuit, 0u)
        << "the new program must not ignore SIGINT or SIGQUIT: " << marker;
    struct stat st {};
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << "the new program keeps the old one's bits";
    EXPECT_FALSE(std::filesystem::exists(download));
    EXPECT_EQ(read_file_bytes(program), new_program());
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_NE(entry.path().filename(), "pwned");
    }
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ReplaceScriptRun, FailedMoveStartsTheOldProgramToShowTheFailure) {
    // The old program records how it was started.
    const auto program = dir_ / "program";
    const std::string args = (dir_ / "args").string();
    write_file_bytes(program, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + args + ".tmp'\nmv '" + args +
                                  ".tmp' '" + args + "'\n");
    chmod(program.c_str(), 0755);
    // A folder where the staged build should be: the rename over the program fails.
    const auto staged = staged_update_path(program);
    std::filesystem::create_directory(staged);
    const auto script = dir_ / "trelvo_update.sh";
    write_file_bytes(script, replace_script_sh(staged, program, script, 0755));

    const auto err = dir_ / "err";
    std::string command =
        "/bin/sh '" + script.string() + "' </dev/null >/dev/null 2>'" + err.string() + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(
        wait_for([&] { return std::filesystem::exists(dir_ / "args"); }, std::chrono::seconds(10)));
    EXPECT_EQ(read_file_bytes(dir_ / "args"), std::string(kReplaceFailedArgument) + "|");
    EXPECT_NE(read_file_bytes(err).find(replace_failure_text(program)), std::string::npos)
        << read_file_bytes(err);
    EXPECT_EQ(read_file_bytes(program).substr(0, 9), "#!/bin/sh") << "the old program stays";
    EXPECT_TRUE(std::filesystem::exists(staged));
    EXPECT_TRUE(std::filesystem::exists(script));
}

TEST(ReplaceScript, TheFailureReportIsExactlyOneKnownArgument) {
    auto program = os::executable_path();
    ASSERT_TRUE(program);
    EXPECT_EQ(replace_failure_text("/opt/app/quick"),
              "替换失败: 请手动将 \"/opt/app/quick.new\" 复制到 \"/opt/app/quick\"");
    struct Case {
        std::vector<const char*> argv;
        bool reported;
    } cases[] = {
        {{"prog", "--replace-failed"}, true},       {{"prog"}, false},
        {{"prog", "--replace-failed", "x"}, false}, {{"prog", "--replace-failed=1"}, false},
        {{"prog", "--REPLACE-FAILED"}, false},      {{"prog", ""}, false},
    };
    for (const auto& c : cases) {
        auto text = replace_failure_from_arguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(text.has_value(), c.reported) << c.argv.size();
        if (text) {
            EXPECT_EQ(*text, replace_failure_text(*program));
        }
    }
}

// A small file system of the test's own, mounted where the test may (as root, with tmpfs);
// `mounted` is false with the reason otherwise.
class SmallTmpfs {
  public:
    SmallTmpfs(const std::filesystem::path& at, const std::string& options) : at_(at) {
        std::filesystem::create_directory(at);
        const std::string command =
            "mount -t tmpfs -o " + options + " trelvo-test '" + at.string() + "' 2>/dev/null";
        mounted = std::system(command.c_str()) == 0;
    }
    ~SmallTmpfs() {
        if (mounted) (void)std::system(("umount '" + at_.string() + "'").c_str());
    }
    bool mounted = false;

  private:
    std::filesystem::path at_;
};

TEST_F(ReplaceScriptRun, StagingOntoAFullOrReadOnlyFileSystemFailsAndLeavesTheProgramWhole) {
    const auto download = dir_ / "trelvo_update.tmp";
    const std::string build(256 * 1024, 'n');
    write_file_bytes(download, build);
    struct Case {
        std::string options;
        std::string error;
    } cases[] = {
        {"size=64k", "暂存更新文件失败: No space left on device (os error 28)"},
        {"ro,size=64k", "暂存更新文件失败: Read-only file system (os error 30)"},
    };
    for (const auto& c : cases) {
        const auto mount_dir = dir_ / "fs";
        SmallTmpfs fs(mount_dir, c.options);
        if (!fs.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        const auto program = mount_dir / "program";
        if (c.options.starts_with("size")) write_file_bytes(program, "#!/bin/sh\nold\n");
        const auto staged = staged_update_path(program);
        auto error = test::error_of(stage_update(download, staged, entry_of(build)));
        ASSERT_TRUE(error) << c.options;
        EXPECT_EQ(*error, c.error);
        if (c.options.starts_with("size")) {
            EXPECT_EQ(read_file_bytes(program), "#!/bin/sh\nold\n");
            EXPECT_EQ(names_in(mount_dir), std::vector<std::string>{"program"})
                << "the partial copy is removed";
        }
    }
}

TEST_F(ReplaceScriptRun, RestartStopsAtTheFirstFailingStep) {
    const auto download = dir_ / "trelvo_update.1.abc.tmp";
    const auto entry = entry_of("new build");
    // No download: nothing is written.
    EXPECT_EQ(test::error_of(start_replace_and_restart(download, entry)),
              "更新文件不存在，请重新下载");
    EXPECT_EQ(test::error_of(start_replace_and_restart("", entry)), "更新文件不存在，请重新下载");
    EXPECT_EQ(scripts_in(dir_), 0u);

    // No temporary folder of this user's own (no runtime folder, and a file where the
    // private folder under TMPDIR would be), so the script cannot be written (and this test
    // program is never replaced).
    write_file_bytes(download, "new build");
    {
        test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
        const auto blocker = dir_ / ("trelvo-quick-query-" + std::to_string(geteuid()));
        write_file_bytes(blocker, "");
        EXPECT_EQ(test::error_of(start_replace_and_restart(download, entry)), "写入更新脚本失败");
        std::filesystem::remove(blocker);
    }
    EXPECT_TRUE(std::filesystem::exists(download));
    EXPECT_EQ(scripts_in(dir_), 0u);
    const auto staged = staged_update_path(*os::executable_path());
    EXPECT_FALSE(std::filesystem::exists(staged)) << "a failed restart leaves no staged file";

    // The staged name is taken by a folder: the failure is told in the update area.
    std::filesystem::create_directory(staged);
    EXPECT_EQ(test::error_of(start_replace_and_restart(download, entry)),
              "暂存更新文件失败: Is a directory (os error 21)");
    std::filesystem::remove(staged);
}

// Size and digest of a file, to tell that a large one stayed the same.
std::string fingerprint(const std::filesystem::path& path) {
    const std::string bytes = read_file_bytes(path);
    const PlatformEntry entry = entry_of(bytes);
    return std::to_string(entry.size) + " " + entry.sha256;
}

TEST_F(ReplaceScriptRun, ADownloadChangedAfterItsCheckIsNeverInstalled) {
    ASSERT_FALSE(kRestartChild);
    // The program that restarts: a copy of this test program, in a folder of the test.
    const auto app_dir = dir_ / "app";
    std::filesystem::create_directory(app_dir);
    const auto program = app_dir / "quick";
    std::filesystem::copy_file("/proc/self/exe", program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const std::string before = fingerprint(program);

    std::string build;
    for (size_t i = 0; build.size() < 300'000; ++i)
        build.push_back(static_cast<char>(i * 7 + i / 251));
    const PlatformEntry entry = entry_of(build);
    std::string flipped = build;
    flipped[150'000] ^= 0x20;
    const std::string size_text = std::to_string(build.size());
    struct Case {
        const char* name;
        std::string changed;  // what the verified download became before the restart
        std::string failure;
    } cases[] = {
        // Another copy of the program started its own download over it.
        {"truncated", build.substr(0, 229'376),
         "暂存更新文件失败: 下载大小不符：229376 != " + size_text},
        {"emptied", "", "暂存更新文件失败: 下载大小不符：0 != " + size_text},
        {"one byte changed", flipped, "暂存更新文件失败: sha256 校验失败"},
    };
    const auto download = dir_ / "trelvo_update.1.abc.tmp";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file_bytes(download, c.changed);
        const auto err = dir_ / "child.err";
        const int status = run_restart_child(program, download, entry, err);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3) << "the restart must fail and the program run on";
        EXPECT_EQ(read_file_bytes(err), c.failure + "\n");
        EXPECT_EQ(names_in(app_dir), std::vector<std::string>{"quick"}) << "no staged copy is left";
        EXPECT_EQ(scripts_in(dir_), 0u) << "no script started";
    }
    EXPECT_EQ(fingerprint(program), before) << "the old program stays whole";
}

TEST_F(ReplaceScriptRun, StagingsRacingForOneProgramEachLeaveAWholeVerifiedCopy) {
    // Two copies of the program staging their builds at once: "<program>.new" is always one
    // of them whole, never a mix or a truncated one.
    const auto program = dir_ / "program";
    write_file_bytes(program, "old");
    const auto staged = staged_update_path(program);
    std::string first(2 << 20, 'a'), second(3 << 20, 'b');
    for (size_t i = 0; i < first.size(); i += 4096) first[i] = static_cast<char>(i / 4096);
    const auto first_download = dir_ / "first.tmp", second_download = dir_ / "second.tmp";
    write_file_bytes(first_download, first);
    write_file_bytes(second_download, second);
    for (int round = 0; round < 5; ++round) {
        std::optional<std::string> first_error, second_error;
        std::thread other([&] {
            second_error = test::error_of(stage_update(second_download, staged, entry_of(second)));
        });
        first_error = test::error_of(stage_update(first_download, staged, entry_of(first)));
        other.join();
        EXPECT_FALSE(first_error) << *first_error;
        EXPECT_FALSE(second_error) << *second_error;
        const std::string now = read_file_bytes(staged);
        EXPECT_TRUE(now == first || now == second) << "a staged copy of " << now.size() << " bytes";
        EXPECT_EQ(names_in(dir_),
                  (std::vector<std::string>{"first.tmp", "program", "program.new", "second.tmp"}));
    }
    EXPECT_EQ(read_file_bytes(program), "old");
}

TEST_F(ReplaceScriptRun, RestartEndsTheProgramAndTheScriptStartsTheNewBuildInItsPlace) {
    ASSERT_FALSE(kRestartChild);
    // The program that restarts: a copy of this test program, in a folder of the test.
    const auto app_dir = dir_ / "app dir";
    std::filesystem::create_directory(app_dir);
    const auto program = app_dir / "quick query";
    std::filesystem::copy_file("/proc/self/exe", program);
    ASSERT_EQ(chmod(program.c_str(), 0750), 0);
    const auto download = dir_ / "trelvo_update.1.abc.tmp";
    write_file_bytes(download, new_program());

    const auto err = dir_ / "child.err";
    int status = 0;
    {
        IgnoreInterrupts as_from_a_background_job;
        status = run_restart_child(program, download, entry_of(new_program()), err);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file_bytes(err);

    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir_ / "marker"); },
                         std::chrono::seconds(15)));
    const std::string marker = read_file_bytes(dir_ / "marker");
    EXPECT_EQ(ignored_signals(marker) & kInterruptAndQuit, 0u) << marker;
    EXPECT_EQ(read_file_bytes(program), new_program());
    struct stat st {};
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_FALSE(std::filesystem::exists(download));
    EXPECT_TRUE(wait_for([&] { return scripts_in(dir_) == 0; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace trelvo
