#pragma once
// Operating-system services: POSIX versions of what the program needs of its platform.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelvo::os {

// Path of the running executable, or nothing when it cannot be found. Once the running file
// was replaced or removed, the link reads "<path> (deleted)"; the path without that mark is
// returned, since that is where the program lives. `exe_link` is the /proc link to read
// (tests pass another process's).
std::optional<std::filesystem::path> executable_path(
    const std::filesystem::path& exe_link = "/proc/self/exe");

// Last-write time of a file (links followed) in ms since the Unix epoch; 0 when unknown or
// before 1970.
int64_t file_mtime_ms(const std::filesystem::path& path);

// This user's temporary folder, asked for anew on each call: $XDG_RUNTIME_DIR when it is a
// folder owned by this user that neither group nor others may write to, else
// "trelvo-quick-query-<uid>" under the system's temporary folder, created with mode 0700
// and accepted only when it is a real folder (no link), owned by this user, with mode 0700.
// Anything else is an error (os_error_text), never a folder others can write to.
std::expected<std::filesystem::path, std::string> temp_dir();

// Makes `dir` if it is missing (mode 0700, parents not made) and tells whether it is a
// folder only this user can change: owned by this user, not writable by group or others.
bool make_private_dir(const std::filesystem::path& dir);

// The whole of a regular file of at most `max_bytes` bytes. Nothing for anything else: a
// missing file, a link, a FIFO or device (never waited on), a longer file, a read error.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes);

// Puts `bytes` at `path` whole or not at all: written to a new file of a unique name in the
// same folder (never through a link, never over a file already there), then renamed over
// `path`. Errors are os_error_text texts; the new file is gone after a failure.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes);
// The same with the new file's names (a name in `path`'s folder) from `temp_name`, asked
// once per try; tests plant files under the names it gives.
std::expected<void, std::string> replace_file(
    const std::filesystem::path& path, std::string_view bytes,
    const std::function<std::filesystem::path()>& temp_name);

// The file name that replace_file was writing when it made the temporary file named
// `temp_name` (a name, no folder), or nothing when replace_file never makes such a name.
std::optional<std::string> replace_file_target(std::string_view temp_name);

// The per-user folder for local application data ($XDG_CACHE_HOME, else ~/.cache), or
// nothing when it cannot be found.
std::optional<std::filesystem::path> local_app_data_dir();

// Starts a program with arguments, without a shell, detached from this process (own
// session, never waited for), with every signal at its default and none blocked. Returns an error
// text when it cannot be started.
std::expected<void, std::string> spawn_detached(const std::string& program,
                                                const std::vector<std::string>& args);

#ifdef _WIN32
// The full path of a program in the system folder (GetSystemDirectoryW), such as
// "C:\Windows\system32\cmd.exe" for "cmd.exe"; nothing when the folder is unknown.
std::optional<std::filesystem::path> system_program_path(std::string_view name);

// Starts the program `name` of the system folder by its full path, as spawn_detached does
// otherwise: a program of that name in this program's own folder or in the current folder
// (a Downloads folder) is never run instead. With `folder`, the program starts in it.
// Arguments of "cmd.exe" are quoted for cmd's own reading (win::quote_cmd_argument).
std::expected<void, std::string> spawn_system_program(std::string_view name,
                                                      const std::vector<std::string>& args,
                                                      const std::filesystem::path& folder = {});
#endif

// `text` (UTF-8) as the bytes of the code page that a new console window reads a batch file
// in (on Windows the OEM code page), or nothing when a character of it has no place there.
// This build's consoles read UTF-8, so the text comes back unchanged.
std::optional<std::string> console_code_page_text(std::string_view text);

// "Permission denied (os error 13)": the system's message for an errno value and the number.
std::string os_error_text(int error_number);

// This process's id, and whether a process of that id runs now (one we may not signal
// counts as running).
uint64_t current_process_id();
bool process_running(uint64_t pid);

// Renames `from` to `to`, replacing a file already there, in one step. Errors are
// os_error_text texts.
std::expected<void, std::string> rename_over(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// Bytes free for this user on the file system that holds `path`; nothing when unknown.
std::optional<uint64_t> free_space(const std::filesystem::path& path);

// A file opened for writing only by this user: created or truncated, mode 0600, never
// through a symbolic link and never one owned by someone else (the temporary folder may be
// shared). Closed when destroyed. Errors are os_error_text texts.
class OutFile {
  public:
    static std::expected<OutFile, std::string> create(const std::filesystem::path& path);
    // A new file "<prefix><random><suffix>" in `dir` that did not exist before (never one
    // another process or thread also holds); its path is put in `path`.
    static std::expected<OutFile, std::string> create_unique(const std::filesystem::path& dir,
                                                             std::string_view prefix,
                                                             std::string_view suffix,
                                                             std::filesystem::path& path);
    // Moving hands the descriptor over; the moved-from file holds none. Every build keeps
    // a C runtime descriptor, so these serve both.
    OutFile(OutFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OutFile& operator=(OutFile&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() { close(); }

    // Writes every byte, repeating interrupted and partial writes.
    std::expected<void, std::string> write_all(std::string_view bytes);
    // Waits until the written bytes are on the disk.
    std::expected<void, std::string> sync();
    // Closes now; reports a failure of the close itself.
    std::expected<void, std::string> close();

  private:
    friend std::expected<void, std::string> replace_file(
        const std::filesystem::path& path, std::string_view bytes,
        const std::function<std::filesystem::path()>& temp_name);
    explicit OutFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace trelvo::os
