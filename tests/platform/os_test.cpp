// The operating-system services of this build.
// [SECTION] Files and the executable's path
// [SECTION] The temporary and cache folders
// [SECTION] Detached programs and owned files
#include "platform/os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "support/error_of.h"
#include "support/temp_dir_test.h"

// Declared for posix_spawn in start_sleeper, so the spawned copy of sleep gets this process's
// environment.
extern char** environ;

namespace trelvo {
namespace {

using test::read_file_bytes;
using test::write_file_bytes;

// Each test works in the fixture's folder dir_; the runtime-folder test expects os::temp_dir() to
// name that same folder under the fixture's setup.
class OsTest : public test::TempDirTest {};

// Only root outside a user namespace may chown a file to another user (in a namespace such
// as `unshare --map-root-user` makes, the other uid is unmapped).
constexpr const char* kNoGivingAway =
    "chown to another user is refused here, so this case did not run: ";

// Polls until `done` holds, for at most `limit`.
template <class F>
bool wait_for(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    // The deadline is fixed once on the steady clock, so changes to the wall clock neither shorten
    // nor stretch the wait.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline, so a condition that became true during the final 10 ms
    // sleep still counts; with the default 5000 ms limit that is about 500 polls.
    return done();
}

// Children of this process that have ended but were never waited for.
int zombie_children() {
    int count = 0;
    std::string me = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Only numeric entries are processes; entries such as "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_file_bytes(entry.path() / "stat");
        // The command name in parentheses may itself hold spaces or ')', so the last ')' is what
        // ends it.
        size_t paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        // After the command: " state ppid ..."
        std::istringstream rest(stat.substr(paren + 1));
        std::string state, ppid;
        // The first two fields after the command are the state letter and then the parent's pid.
        rest >> state >> ppid;
        // Only children of this process in state Z count, so zombies that belong to other
        // processes do not affect the result.
        if (ppid == me && state == "Z") ++count;
    }
    return count;
}

// [SECTION] Files and the executable's path

TEST_F(OsTest, FileMtimeInMilliseconds) {
    auto file = dir_ / "f";
    write_file_bytes(file, "x");
    // Each case sets the seconds and nanoseconds and gives the expected milliseconds. Nanoseconds
    // under a whole millisecond are dropped: 999999 ns gives 0 and 1000000 ns gives 1. A time
    // before 1970 gives 0, the same as a missing file.
    struct Case {
        time_t sec;
        long nsec;
        int64_t expected;
    } cases[] = {
        {1700000000, 123456789, 1700000000123},
        {0, 999999, 0},
        {0, 1000000, 1},
        {-5, 0, 0},  // before 1970
    };
    for (const auto& c : cases) {
        // The first entry is the access time and the second the modification time; both get the
        // same value.
        struct timespec times[2] = {{c.sec, c.nsec}, {c.sec, c.nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        EXPECT_EQ(os::file_mtime_ms(file), c.expected) << c.sec << "." << c.nsec;
    }
    // A time too far ahead for milliseconds is unknown; a file system that clamps it keeps
    // a time that still converts.
    {
        struct timespec far[2] = {{INT64_MAX / 1000, 0}, {INT64_MAX / 1000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), far, 0), 0);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // The expected value comes from what stat reports. If the far time was stored as given,
        // the result must be 0. If the file system clamped it, the clamped seconds times 1000 are
        // expected.
        EXPECT_EQ(os::file_mtime_ms(file),
                  st.st_mtim.tv_sec == INT64_MAX / 1000 ? 0 : st.st_mtim.tv_sec * 1000);
    }
    // A link is followed to its target.
    std::filesystem::create_symlink(file, dir_ / "link");
    // The times are set on the file itself, and then read back through the link: 1000 s becomes
    // 1000000 ms.
    struct timespec link_times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), link_times, 0), 0);
    EXPECT_EQ(os::file_mtime_ms(dir_ / "link"), 1000000);
    EXPECT_EQ(os::file_mtime_ms(dir_ / "missing"), 0);
}

TEST_F(OsTest, ExecutablePathIsThisProgram) {
    auto path = os::executable_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->is_absolute());
    // equivalent compares the files, not the strings, so any absolute path that names this running
    // program passes.
    EXPECT_TRUE(std::filesystem::equivalent(*path, "/proc/self/exe"));
    // A nonzero time shows that the returned path names a file that exists.
    EXPECT_GT(os::file_mtime_ms(*path), 0);
}

// Starts `program` (a copy of sleep) and returns its pid once its /proc entry is there.
pid_t start_sleeper(const std::filesystem::path& program) {
    // A copy of sleep is used so the test can remove or replace the running program's file without
    // touching the system's own.
    std::filesystem::copy_file("/bin/sleep", program);
    const std::string path = program.string();
    // argv[0] is the copy's own path; 30 seconds is long enough to outlast the checks, and
    // end_sleeper kills the process anyway.
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = -1;
    // A failed spawn returns -1, and the caller asserts on that.
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    const auto exe = "/proc/" + std::to_string(pid) + "/exe";
    // Waiting until the kernel's exe link names the copy means the process has really exec'd the
    // copy before the case changes the file. The result of the wait is not checked.
    wait_for([&] { return std::filesystem::read_symlink(exe) == program; });
    return pid;
}

void end_sleeper(pid_t pid) {
    // The kill is followed by waitpid, so the sleeper does not stay behind as a zombie that
    // zombie_children would count in a later test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST_F(OsTest, ExecutablePathOfAReplacedOrRemovedProgramIsItsPath) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const std::filesystem::path&)> change;
    };
    // Removing or replacing a running file makes the kernel's exe link read as the old path with "
    // (deleted)" added. Each case expects executable_path to return the plain path. The last case
    // shows that a file whose real name ends that way keeps its full name.
    const Case cases[] = {
        {"removed", "app", [](const auto& p) { std::filesystem::remove(p); }},
        {"replaced", "app",
         [&](const auto& p) {
             // The new file is renamed over the path, so the sleeper still runs the unlinked old
             // file while the name now points to different content.
             write_file_bytes(dir_ / "new", "new build");
             std::filesystem::rename(dir_ / "new", p);
         }},
        // A running file that is really named so keeps its name.
        {"named so", "app (deleted)", [](const auto&) {}},
    };
    for (const Case& c : cases) {
        const auto program = dir_ / c.file;
        const pid_t pid = start_sleeper(program);
        ASSERT_GT(pid, 0) << c.name;
        c.change(program);
        // The sleeper's exe link is passed in explicitly instead of this process's own link.
        const auto found = os::executable_path("/proc/" + std::to_string(pid) + "/exe");
        // The sleeper is ended before the expectation, so it is killed whatever the outcome.
        end_sleeper(pid);
        EXPECT_EQ(found, program) << c.name;
        // The copy is removed so the next case's copy_file does not meet an existing file; in the
        // removed case this call finds nothing and has no effect.
        std::filesystem::remove(program);
    }
}

// [SECTION] The temporary and cache folders

TEST_F(OsTest, TempDirIsThisUsersRuntimeFolderAskedAnew) {
    EXPECT_EQ(os::temp_dir(), dir_);
    std::filesystem::create_directory(dir_ / "other");
    test::ScopedEnv other("XDG_RUNTIME_DIR", (dir_ / "other").string());
    // Changing XDG_RUNTIME_DIR between two calls changes the answer, so temp_dir reads the
    // variable on each call and does not keep the first result.
    EXPECT_EQ(os::temp_dir(), dir_ / "other");
}

TEST_F(OsTest, WithoutARuntimeFolderTheTempDirIsAFolderOfOurOwn) {
    const auto base = dir_ / "shared";
    std::filesystem::create_directory(base);
    test::ScopedEnv tmpdir("TMPDIR", base.string());
    // The fallback is TMPDIR plus a name that ends in the effective uid, so each user gets a
    // separate folder.
    const auto own = base / ("trelvo-quick-query-" + std::to_string(geteuid()));
    struct stat st {};
    // An unset, empty or relative XDG_RUNTIME_DIR is each passed over. Only the first pass creates
    // the folder; the later passes must accept it as it already is.
    for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/run"}) {
        test::ScopedEnv unset("XDG_RUNTIME_DIR",
                              runtime ? std::optional<std::string>(runtime) : std::nullopt);
        // A umask that takes the owner's bits must not leave an unusable folder.
        const mode_t old_mask = umask(0777);
        EXPECT_EQ(os::temp_dir(), own) << (runtime ? runtime : "(unset)");
        // The umask is restored before any ASSERT can return, so the rest of the run does not keep
        // the 0777 mask.
        umask(old_mask);
        // lstat is used, so a link placed under the name would be seen as a link and not as its
        // target.
        ASSERT_EQ(lstat(own.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
    }
}

TEST_F(OsTest, ARuntimeFolderOthersCouldChangeIsPassedOverForOurOwn) {
    const auto base = dir_ / "shared";
    std::filesystem::create_directory(base);
    test::ScopedEnv tmpdir("TMPDIR", base.string());
    const auto own = base / ("trelvo-quick-query-" + std::to_string(geteuid()));
    const auto runtime = dir_ / "run";
    std::filesystem::create_directory(runtime);
    test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.string());
    // Modes 0700 and 0755 are accepted. Any group or other write bit (0777, 0770, 0702), or
    // another owner, sends temp_dir to its own folder under TMPDIR.
    struct Case {
        mode_t mode;
        uid_t owner;
        bool used;
    } cases[] = {
        {0700, geteuid(), true},  {0755, geteuid(), true},  {0777, geteuid(), false},
        {0770, geteuid(), false}, {0702, geteuid(), false}, {0700, 12345, false},
    };
    bool given_away = true;
    for (const auto& c : cases) {
        // Only a chown to another user may fail here; a chown to this user's own euid must
        // succeed, which the ASSERT checks.
        if (chown(runtime.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
            ASSERT_NE(c.owner, geteuid()) << strerror(errno);
            given_away = false;
            continue;
        }
        ASSERT_EQ(chmod(runtime.c_str(), c.mode), 0);
        EXPECT_EQ(os::temp_dir(), c.used ? runtime : own) << std::oct << c.mode << " " << c.owner;
    }
    // The folder is given back to this user whatever the cases did.
    ASSERT_EQ(chown(runtime.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
    // The skip comes after all cases, so those that could run are still checked and reported.
    if (!given_away) GTEST_SKIP() << kNoGivingAway << "another user's runtime folder";
}

TEST_F(OsTest, PrivateDirsAreMadeAndCheckedAndFilesReadOnlyWhenRegular) {
    // A second call on the same folder also succeeds: an existing folder of ours is accepted. A
    // 0777 folder, a missing parent or a regular file under the name is refused.
    EXPECT_TRUE(os::make_private_dir(dir_ / "new"));
    EXPECT_TRUE(os::make_private_dir(dir_ / "new")) << "an existing one of ours";
    std::filesystem::create_directory(dir_ / "open");
    ASSERT_EQ(chmod((dir_ / "open").c_str(), 0777), 0);
    EXPECT_FALSE(os::make_private_dir(dir_ / "open"));
    EXPECT_FALSE(os::make_private_dir(dir_ / "no" / "parent"));
    write_file_bytes(dir_ / "file", "x");
    EXPECT_FALSE(os::make_private_dir(dir_ / "file"));

    write_file_bytes(dir_ / "regular", "12345");
    EXPECT_EQ(os::read_regular_file(dir_ / "regular", 5), "12345");
    // The cap includes its own value: five bytes pass with a cap of 5 and fail with a cap of 4.
    EXPECT_EQ(os::read_regular_file(dir_ / "regular", 4), std::nullopt) << "over the cap";
    std::filesystem::create_symlink(dir_ / "regular", dir_ / "link");
    // A link to a regular file, a device and a missing path all give nullopt, so only a plain
    // regular file is read.
    EXPECT_EQ(os::read_regular_file(dir_ / "link", 100), std::nullopt);
    EXPECT_EQ(os::read_regular_file("/dev/zero", 100), std::nullopt);
    EXPECT_EQ(os::read_regular_file(dir_ / "missing", 100), std::nullopt);

    // replace_file goes around a link planted under the name, never through it.
    std::filesystem::create_symlink(dir_ / "regular", dir_ / "target");
    EXPECT_EQ(test::error_of(os::replace_file(dir_ / "target", "new")), std::nullopt);
    // The link is replaced by a regular file, and the file it pointed to keeps its old content.
    EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "target"));
    EXPECT_EQ(read_file_bytes(dir_ / "target"), "new");
    EXPECT_EQ(read_file_bytes(dir_ / "regular"), "12345");
    // Errors are reported as the system message followed by "(os error N)".
    EXPECT_EQ(test::error_of(os::replace_file(dir_ / "no" / "such" / "file", "x")),
              "No such file or directory (os error 2)");
}

TEST_F(OsTest, ReplaceFileWritesOnlyUnderANewNameOfItsOwn) {
    const auto target = dir_ / "page.json";
    write_file_bytes(target, "old");
    write_file_bytes(dir_ / "victim", "victim");
    write_file_bytes(dir_ / ".planted-file", "planted");
    std::filesystem::create_symlink(dir_ / "victim", dir_ / ".planted-link");
    std::filesystem::create_symlink(dir_ / "nowhere", dir_ / ".planted-dangling-link");
    const std::vector<std::string> names = {".planted-file", ".planted-link",
                                            ".planted-dangling-link", ".free"};
    size_t asked = 0;
    // Each call to the name callback gives the next planted name. at() throws if replace_file asks
    // for more names than the list holds.
    auto next_name = [&] { return std::filesystem::path(names.at(asked++)); };

    // Names already taken, by a file or a link, are passed over untouched.
    EXPECT_EQ(test::error_of(os::replace_file(target, "new", next_name)), std::nullopt);
    // Four calls for four names: one call per try, and the first free name ends the search.
    EXPECT_EQ(asked, names.size());
    EXPECT_EQ(read_file_bytes(target), "new");
    EXPECT_EQ(read_file_bytes(dir_ / ".planted-file"), "planted");
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / ".planted-link"));
    EXPECT_EQ(read_file_bytes(dir_ / "victim"), "victim");
    // The dangling link's target was never created, so replace_file did not open through the link.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));
    // The free temporary name no longer exists because it was renamed over the target.
    EXPECT_FALSE(std::filesystem::exists(dir_ / ".free")) << "renamed over the target";

    // When every try meets a taken name, nothing is written.
    asked = 0;
    // Every try gets a name that is already taken.
    auto taken = [&] {
        ++asked;
        return std::filesystem::path(".planted-file");
    };
    EXPECT_EQ(test::error_of(os::replace_file(target, "newer", taken)),
              "File exists (os error 17)");
    // replace_file gives up after 16 tries and returns EEXIST, leaving the target and the planted
    // file as they were.
    EXPECT_EQ(asked, 16u);
    EXPECT_EQ(read_file_bytes(target), "new");
    EXPECT_EQ(read_file_bytes(dir_ / ".planted-file"), "planted");
}

TEST_F(OsTest, ATempDirThatIsNotPlainlyOursIsRefused) {
    const auto base = dir_ / "shared";
    std::filesystem::create_directory(base);
    test::ScopedEnv tmpdir("TMPDIR", base.string());
    test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    const auto own = base / ("trelvo-quick-query-" + std::to_string(geteuid()));
    const std::string refused = "Operation not permitted (os error 1)";

    // Another user's folder: only root outside a user namespace can make one.
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    // Giving the folder to another uid may be refused; in that case this check is skipped and
    // reported at the end.
    const bool given_away = chown(own.c_str(), 12345, 12345) == 0;
    if (given_away) {
        EXPECT_EQ(os::temp_dir(), std::unexpected(refused)) << "someone else's folder";
    }
    // Each case removes the name before the next one, because mkdir would fail on an existing
    // name.
    std::filesystem::remove(own);
    // Ours, but open to others.
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    EXPECT_EQ(os::temp_dir(), std::unexpected(refused)) << "a folder others can write to";
    std::filesystem::remove(own);
    // A link to a folder of ours, planted under the name.
    std::filesystem::create_directory(dir_ / "elsewhere");
    ASSERT_EQ(chmod((dir_ / "elsewhere").c_str(), 0700), 0);
    // Even a link to a 0700 folder of ours is refused: the name itself must be a real folder.
    std::filesystem::create_directory_symlink(dir_ / "elsewhere", own);
    EXPECT_EQ(os::temp_dir(), std::unexpected(refused)) << "a link";
    std::filesystem::remove(own);
    // A file under the name.
    write_file_bytes(own, "x");
    EXPECT_EQ(os::temp_dir(), std::unexpected(refused)) << "a file";
    if (!given_away) GTEST_SKIP() << kNoGivingAway << "another user's folder";
}

TEST_F(OsTest, LocalAppDataDir) {
    // HOME and XDG_CACHE_HOME are saved by hand here and restored after the loop.
    std::optional<std::string> old_xdg, old_home;
    if (const char* v = std::getenv("XDG_CACHE_HOME")) old_xdg = v;
    if (const char* v = std::getenv("HOME")) old_home = v;
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"/x/cache", "/home/u", "/x/cache"}, {"relative/cache", "/home/u", "/home/u/.cache"},
        {"", "/home/u", "/home/u/.cache"},   {nullptr, "/home/u", "/home/u/.cache"},
        {nullptr, nullptr, std::nullopt},    {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        c.xdg ? setenv("XDG_CACHE_HOME", c.xdg, 1) : unsetenv("XDG_CACHE_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(os::local_app_data_dir(), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    // The EXPECTs in the loop do not return early, so the restore always runs.
    old_xdg ? setenv("XDG_CACHE_HOME", old_xdg->c_str(), 1) : unsetenv("XDG_CACHE_HOME");
    old_home ? setenv("HOME", old_home->c_str(), 1) : unsetenv("HOME");
}

// [SECTION] Detached programs and owned files

TEST_F(OsTest, SpawnDetachedPassesArgumentsUnchangedInItsOwnSession) {
    auto out = dir_ / "out";
    // Arguments that a shell would split or expand arrive as they are.
    const std::string tricky = "a b'c\"d $(touch pwned) *";
    // The script keeps $1 and $2 and adds the fields of its own stat after the command. That makes
    // $6 the session id, which equals $$ only if the shell leads its own session. The result is
    // written to a .tmp file and then moved into place, so the output appears whole.
    const std::string body =
        "set -- \"$1\" \"$2\" $(cat /proc/$$/stat | sed 's/.*) //'); "
        "[ \"$6\" = \"$$\" ] && s=own || s=shared; "
        "printf '%s|%s' \"$2\" \"$s\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"";
    auto error =
        test::error_of(os::spawn_detached("/bin/sh", {"-c", body, "sh", out.string(), tricky}));
    ASSERT_FALSE(error) << *error;
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(out); }));
    EXPECT_EQ(read_file_bytes(out), tricky + "|own");
    // A "pwned" file in the current folder would show that some shell had run the argument's
    // command substitution.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    // The ended child is reaped without anyone waiting for it.
    EXPECT_TRUE(wait_for([] { return zombie_children() == 0; }));
}

TEST_F(OsTest, SpawnDetachedReportsAProgramThatCannotStart) {
    // A program that cannot start is reported by spawn_detached's own return value as the system
    // error, not lost inside the child.
    auto missing = test::error_of(os::spawn_detached((dir_ / "no-such-program").string(), {}));
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "No such file or directory (os error 2)");

    auto not_executable = dir_ / "plain";
    write_file_bytes(not_executable, "#!/bin/sh\n");
    auto denied = test::error_of(os::spawn_detached(not_executable.string(), {}));
    ASSERT_TRUE(denied);
    EXPECT_EQ(*denied, "Permission denied (os error 13)");
}

TEST_F(OsTest, OutFileCreatesOrTruncatesOwnFilesOnly) {
    auto path = dir_ / "out";
    write_file_bytes(path, "old content that is longer");
    // The old file is longer than the new content and open to everyone, to show both truncation
    // and the mode reset.
    chmod(path.c_str(), 0666);
    {
        // The inner scope ends the OutFile before the file is read back.
        auto file = os::OutFile::create(path);
        ASSERT_TRUE(file) << file.error();
        EXPECT_FALSE(test::error_of(file->write_all("new")));
        EXPECT_FALSE(test::error_of(file->close()));
    }
    EXPECT_EQ(read_file_bytes(path), "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The existing 0666 file ends up 0600, so create also sets the mode on a file that already
    // existed.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A planted link is never followed, so its target stays untouched.
    std::filesystem::create_symlink(path, dir_ / "link");
    auto through_link = os::OutFile::create(dir_ / "link");
    ASSERT_FALSE(through_link);
    // Error 40 is what opening a final path link with O_NOFOLLOW gives.
    EXPECT_EQ(through_link.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read_file_bytes(path), "new");

    // A FIFO under the name would block a plain open until someone reads it.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // Running create on another thread lets the test notice a blocked open instead of hanging.
    auto pending =
        std::async(std::launch::async, [&] { return os::OutFile::create(dir_ / "fifo"); });
    if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked open go so the test can end.
        int reader = open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
        pending.wait();
        close(reader);
        FAIL() << "opening a FIFO blocked";
    }
    auto fifo = pending.get();
    ASSERT_FALSE(fifo);
    // ENXIO is what a non-blocking write-only open of a FIFO with no reader returns.
    EXPECT_EQ(fifo.error(), "No such device or address (os error 6)");

    std::filesystem::create_directory(dir_ / "folder");
    auto folder = os::OutFile::create(dir_ / "folder");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST_F(OsTest, UniqueFilesAreNewAndNeverShared) {
    // Many at once from several threads: every one a new file of its own.
    std::vector<std::filesystem::path> paths(64);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Thread t fills slots t, t+4, t+8 and so on, so each of the 64 slots is written by
            // exactly one thread and needs no lock.
            for (size_t i = t; i < paths.size(); i += 4) {
                // create_unique stores the chosen name in paths[i].
                auto file = os::OutFile::create_unique(dir_, "trelvo_update.7.", ".tmp", paths[i]);
                ASSERT_TRUE(file) << file.error();
                EXPECT_FALSE(test::error_of(file->write_all(std::to_string(i))));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::filesystem::path> distinct(paths.begin(), paths.end());
    // 64 distinct names show that no two calls returned the same file.
    EXPECT_EQ(distinct.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string name = paths[i].filename().string();
        EXPECT_TRUE(name.starts_with("trelvo_update.7.") && name.ends_with(".tmp")) << name;
        EXPECT_EQ(paths[i].parent_path(), dir_);
        // Each file holds its own index, so no call opened a file that another call had already
        // written.
        EXPECT_EQ(read_file_bytes(paths[i]), std::to_string(i));
        struct stat st {};
        ASSERT_EQ(lstat(paths[i].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }

    std::filesystem::path unused;
    auto missing = os::OutFile::create_unique(dir_ / "no-such-folder", "a.", ".tmp", unused);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    // A failed create_unique leaves the out path empty.
    EXPECT_TRUE(unused.empty());
}

TEST_F(OsTest, ProcessesRenamesAndFreeSpace) {
    EXPECT_EQ(os::current_process_id(), static_cast<uint64_t>(getpid()));
    EXPECT_TRUE(os::process_running(os::current_process_id()));
    // Pid 1 always exists. 999'999'999 is too large to be a pid in use, and 0 counts as not
    // running.
    EXPECT_TRUE(os::process_running(1));
    EXPECT_FALSE(os::process_running(999'999'999));
    EXPECT_FALSE(os::process_running(0));

    write_file_bytes(dir_ / "from", "new");
    write_file_bytes(dir_ / "to", "old");
    EXPECT_EQ(test::error_of(os::rename_over(dir_ / "from", dir_ / "to")), std::nullopt);
    EXPECT_EQ(read_file_bytes(dir_ / "to"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "from"));
    // A second rename fails with ENOENT, because the source was already moved.
    EXPECT_EQ(test::error_of(os::rename_over(dir_ / "from", dir_ / "to")),
              "No such file or directory (os error 2)");

    const auto free = os::free_space(dir_);
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    // A missing folder gives an empty result instead of a size.
    EXPECT_FALSE(os::free_space(dir_ / "no-such-folder"));
}

}  // namespace
}  // namespace trelvo
