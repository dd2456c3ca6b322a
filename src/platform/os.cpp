#include "platform/os.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace trelvo::os {

std::optional<std::filesystem::path> executable_path(const std::filesystem::path& exe_link) {
    std::error_code ec;
    auto path = std::filesystem::read_symlink(exe_link, ec);
    if (ec || path.empty()) return std::nullopt;
    constexpr std::string_view kDeleted = " (deleted)";
    const std::string& text = path.native();
    if (!text.ends_with(kDeleted)) return path;
    // A file really named "... (deleted)" that is the running one keeps its name.
    struct stat named {
    }, running{};
    if (::stat(path.c_str(), &named) == 0 && ::stat(exe_link.c_str(), &running) == 0 &&
        named.st_dev == running.st_dev && named.st_ino == running.st_ino) {
        return path;
    }
    return std::filesystem::path(text.substr(0, text.size() - kDeleted.size()));
}

int64_t file_mtime_ms(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    // Before 1970, or too late for a count of milliseconds (tmpfs keeps any time): unknown.
    if (st.st_mtim.tv_sec < 0 || st.st_mtim.tv_sec > INT64_MAX / 1000 - 1) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 +
           static_cast<int64_t>(st.st_mtim.tv_nsec / 1000000);
}

namespace {

// A folder (links followed) that only this user can change.
bool is_private_dir(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

}  // namespace

bool make_private_dir(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return is_private_dir(dir);
}

std::expected<std::filesystem::path, std::string> temp_dir() {
    // The session manager makes the runtime folder for this user alone; one that others
    // can write to would let them swap a verified download before it runs.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && is_private_dir(runtime)) {
        return std::filesystem::path(runtime);
    }

    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
    const std::filesystem::path dir =
        base / ("trelvo-quick-query-" + std::to_string(static_cast<unsigned long>(::geteuid())));
    // The shared folder lets anyone create this name first; so the folder is checked, never
    // trusted, whether we just made it or found it.
    if (::mkdir(dir.c_str(), 0700) == 0) {
        (void)::chmod(dir.c_str(), 0700);  // the umask may have taken bits we need
    } else if (errno != EEXIST) {
        return std::unexpected(os_error_text(errno));
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        return std::unexpected(os_error_text(EPERM));
    }
    return dir;
}

std::optional<std::filesystem::path> local_app_data_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".cache";
    return std::nullopt;
}

std::optional<std::string> console_code_page_text(std::string_view text) {
    return std::string(text);
}

std::expected<void, std::string> spawn_detached(const std::string& program,
                                                const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (int rc = posix_spawnattr_init(&attr); rc != 0) return std::unexpected(os_error_text(rc));
    // A session of its own: no controlling terminal, no signals from ours. Signals start at
    // their defaults and unblocked, whatever this process ignores or blocks (a program
    // started from a background shell job ignores SIGINT and SIGQUIT, and exec keeps that).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // glibc reports a failed exec as the return value, so a missing program is an error here.
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(os_error_text(rc));

    // Reap the child whenever it ends so no zombie is left behind.
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a reaper the child stays a zombie until we exit; it did start.
    }
    return {};
}

std::string os_error_text(int error_number) {
    return std::system_category().message(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

uint64_t current_process_id() {
    return static_cast<uint64_t>(::getpid());
}

bool process_running(uint64_t pid) {
    if (pid == 0 || pid > static_cast<uint64_t>(INT32_MAX)) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::expected<void, std::string> rename_over(const std::filesystem::path& from,
                                             const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

std::optional<uint64_t> free_space(const std::filesystem::path& path) {
    std::error_code ec;
    const auto space = std::filesystem::space(path, ec);
    if (ec || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<uint64_t>(space.available);
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             uint64_t max_bytes) {
    int fd;
    do {
        // Non-blocking: a FIFO under this name must not hold the reader for ever.
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > max_bytes) return std::nullopt;
    std::string content;
    content.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // The file may grow while it is read.
        if (content.size() + static_cast<size_t>(n) > max_bytes) return std::nullopt;
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

namespace {
constexpr char kTempDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kTempSuffix = 12;
}  // namespace

// Temporary names are "." + target + "." + 12 of kTempDigits.
std::optional<std::string> replace_file_target(std::string_view temp_name) {
    if (temp_name.size() < 3 + kTempSuffix || temp_name.front() != '.') return std::nullopt;
    const std::string_view suffix = temp_name.substr(temp_name.size() - kTempSuffix);
    if (suffix.find_first_not_of(std::string_view(kTempDigits, 36)) != std::string_view::npos ||
        temp_name[temp_name.size() - kTempSuffix - 1] != '.') {
        return std::nullopt;
    }
    return std::string(temp_name.substr(1, temp_name.size() - kTempSuffix - 2));
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes) {
    std::random_device random;
    return replace_file(path, bytes, [&]() -> std::filesystem::path {
        std::string name = "." + path.filename().string() + ".";
        for (size_t i = 0; i < kTempSuffix; ++i) name.push_back(kTempDigits[random() % 36]);
        return name;
    });
}

std::expected<void, std::string> replace_file(
    const std::filesystem::path& path, std::string_view bytes,
    const std::function<std::filesystem::path()>& temp_name) {
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path.parent_path() / temp_name();
        do {
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
    }
    if (fd < 0) return std::unexpected(os_error_text(EEXIST));
    OutFile file(fd);
    std::expected<void, std::string> done = file.write_all(bytes);
    if (done) done = file.close();
    if (done && ::rename(temp.c_str(), path.c_str()) != 0) {
        done = std::unexpected(os_error_text(errno));
    }
    if (!done) ::unlink(temp.c_str());
    return done;
}

std::expected<OutFile, std::string> OutFile::create(const std::filesystem::path& path) {
    int fd;
    do {
        // Non-blocking, so a FIFO planted under this name fails instead of waiting forever.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    OutFile file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error_text(errno));
    // Someone else's file (made in a shared temporary folder) could be rewritten by them
    // after we wrote it.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        return std::unexpected(os_error_text(EPERM));
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    // Truncate only once the file is known to be ours.
    if (::ftruncate(fd, 0) != 0) return std::unexpected(os_error_text(errno));
    return file;
}

std::expected<OutFile, std::string> OutFile::create_unique(const std::filesystem::path& dir,
                                                           std::string_view prefix,
                                                           std::string_view suffix,
                                                           std::filesystem::path& path) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name(prefix);
        for (size_t i = 0; i < kTempSuffix; ++i) name.push_back(kTempDigits[random() % 36]);
        name += suffix;
        const std::filesystem::path candidate = dir / name;
        int fd;
        do {
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            path = candidate;
            return OutFile(fd);
        }
        if (errno != EEXIST) return std::unexpected(os_error_text(errno));
    }
    return std::unexpected(os_error_text(EEXIST));
}

std::expected<void, std::string> OutFile::write_all(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(os_error_text(EBADF));
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        if (n == 0) return std::unexpected(os_error_text(EIO));
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::expected<void, std::string> OutFile::sync() {
    if (fd_ < 0) return std::unexpected(os_error_text(EBADF));
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) return std::unexpected(os_error_text(errno));
    }
    return {};
}

std::expected<void, std::string> OutFile::close() {
    if (fd_ < 0) return {};
    int fd = fd_;
    fd_ = -1;
    // Linux closes the descriptor even when close reports EINTR, so never retry.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
    return {};
}

}  // namespace trelvo::os
