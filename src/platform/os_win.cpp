// Operating-system services on Windows: the Win32 forms of what os.h promises.
#include <windows.h>
// After windows.h:
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "common/text.h"
#include "platform/command_line_win.h"
#include "platform/os.h"
#include "platform/win_text.h"

namespace trelvo {

namespace win {

namespace {

// `argument` in double quotes, as the C runtime's parser reads it back.
std::wstring enclose(const std::wstring& argument) {
    // Backslashes are counted rather than copied, because the C runtime reads them literally
    // except before a quote: the input a, backslash, quote, b comes out as quote, a, three
    // backslashes, quote, b, quote.
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A quote needs one escaping backslash on top of the doubled run: 0 pending give 1, and 2
        // pending give 5.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        // Before any other character, pending backslashes are literal and go out unchanged.
        quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Trailing backslashes are doubled so the closing quote is not escaped: a path ending in one
    // backslash ends in two before the quote.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

}  // namespace

// An argument is left bare only when it is non-empty and has no blank, tab, newline, vertical tab
// or quote. An empty argument becomes a pair of quotes, so it still counts as one argument.
std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    return enclose(argument);
}

// The program name is quoted by the same rules, so a path with spaces stays one word; the
// arguments follow, one space apart.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& args) {
    std::wstring line = quote_argument(program);
    for (const auto& arg : args) line += L" " + quote_argument(arg);
    return line;
}

// Any of cmd's special characters forces quotes even where the C runtime rules would leave the
// argument bare, so a&b is not split at the &. Without such characters the argument falls back to
// quote_argument.
std::wstring quote_cmd_argument(const std::wstring& argument) {
    if (argument.find_first_of(L"&|<>^(),;=%!") == std::wstring::npos) {
        return quote_argument(argument);
    }
    return enclose(argument);
}

// Same layout as command_line, for lines that cmd.exe itself will read.
std::wstring cmd_command_line(const std::wstring& program, const std::vector<std::wstring>& args) {
    std::wstring line = quote_cmd_argument(program);
    for (const auto& arg : args) line += L" " + quote_cmd_argument(arg);
    return line;
}

}  // namespace win

namespace os {

namespace {

// 1601-01-01 to 1970-01-01 in 100-nanosecond intervals.
constexpr int64_t kUnixEpochFileTime = 116444736000000000;

}  // namespace

// `exe_link` names a /proc link on Linux; Windows asks the loader for this process's file.
std::optional<std::filesystem::path> executable_path(const std::filesystem::path& /*exe_link*/) {
    // Starts at MAX_PATH and doubles the buffer while the returned length fills it: 260, 520, …
    // 16640, 33280. A path that still fills 33280 characters gives nothing.
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // 0 means the call failed outright.
        if (length == 0) return std::nullopt;
        // A full buffer means the path was cut short.
        if (length < buffer.size()) {
            // length excludes the terminating null, so the resize drops it along with the unused
            // tail.
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

int64_t file_mtime_ms(const std::filesystem::path& path) {
    // Opening the file itself (not FILE_FLAG_OPEN_REPARSE_POINT) follows links.
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A file that cannot be opened gives 0, the same as an unknown time.
    if (file == INVALID_HANDLE_VALUE) return 0;
    FILETIME written{};
    const BOOL ok = GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    if (!ok) return 0;
    // The two FILETIME halves combine into 100-ns ticks since 1601. Subtracting the 1970 offset
    // and dividing by 10000 gives milliseconds; for example kUnixEpochFileTime + 15000 gives 1 ms,
    // with the remainder truncated.
    const int64_t t = static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) |
                                           written.dwLowDateTime);
    // Times before 1970 would come out negative, so they read as unknown.
    if (t < kUnixEpochFileTime) return 0;
    return (t - kUnixEpochFileTime) / 10000;
}

std::expected<std::filesystem::path, std::string> temp_dir() {
    // GetTempPath2W (Windows 11, recent Windows 10) gives SYSTEM its own folder; looked up at
    // run time so the program still starts where it is missing.
    using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
    // Looked up once, on the first call (static initialisation), and null where kernel32 lacks the
    // export, which makes every call use GetTempPathW.
    static const GetTempPath2Fn get_temp_path2 = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        FARPROC proc = kernel ? GetProcAddress(kernel, "GetTempPath2W") : nullptr;
        return reinterpret_cast<GetTempPath2Fn>(reinterpret_cast<void*>(proc));
    }();
    // The array is one longer than the size passed to the call, so the text always ends in a zero.
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length =
        get_temp_path2 ? get_temp_path2(MAX_PATH + 1, buffer) : GetTempPathW(MAX_PATH + 1, buffer);
    // The folder is the user's own (or SYSTEM's own, with GetTempPath2W): nothing to check.
    if (length == 0) return std::unexpected(win::error_text(GetLastError()));
    // A result above the size given is the size the path would need, so the folder did not fit.
    if (length > MAX_PATH + 1) return std::unexpected(win::error_text(ERROR_BUFFER_OVERFLOW));
    // The length excludes the null and includes the trailing backslash these calls put on the
    // folder.
    return std::filesystem::path(std::wstring(buffer, length));
}

std::optional<std::filesystem::path> local_app_data_dir() {
    PWSTR folder = nullptr;
    // Default flags and no token: the calling user's own folder.
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && folder != nullptr) result = std::filesystem::path(folder);
    // Freed on failure too: the call may hand back a buffer either way.
    CoTaskMemFree(folder);
    return result;
}

bool make_private_dir(const std::filesystem::path& dir) {
    // The per-user folders of Windows are closed to other users by their ACLs.
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
    }
    // The path counts only as a real folder: it exists, it is a directory, and it is not a reparse
    // point such as a junction or symbolic link that could lead elsewhere.
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             uint64_t max_bytes) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, so the attribute
    // test below refuses the link rather than reading through it.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer{handle};
    BY_HANDLE_FILE_INFORMATION info{};
    // Only disk files pass: pipes and character devices fail GetFileType, while directories and
    // reparse points fail the attribute test.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return std::nullopt;
    }
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The size from the handle is checked before any read, so an oversized file is refused without
    // being read.
    if (size > max_bytes) return std::nullopt;
    std::string content;
    content.reserve(static_cast<size_t>(size));
    char buffer[65536];
    while (true) {
        DWORD n = 0;
        // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop.
        if (!ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) return std::nullopt;
        if (n == 0) break;
        // Checked for each chunk as well, since the file is shared for writing and may grow after
        // its size was read.
        if (content.size() + n > max_bytes) return std::nullopt;
        content.append(buffer, n);
    }
    return content;
}

// Temporary names are target + "." + process id + "." + tick count + ".tmp".
std::optional<std::string> replace_file_target(std::string_view temp_name) {
    // Reads the name from the end. It strips .tmp, then two dot-separated runs of decimal digits
    // (tick count, then process id), and whatever is left, if non-empty, is the target. For
    // example, notes.txt.4242.987654.tmp gives notes.txt, while .1.2.tmp gives nothing.
    constexpr std::string_view kExtension = ".tmp";
    if (!temp_name.ends_with(kExtension)) return std::nullopt;
    std::string_view rest = temp_name.substr(0, temp_name.size() - kExtension.size());
    for (int field = 0; field < 2; ++field) {
        const size_t dot = rest.rfind('.');
        // An empty digit run, from two dots together or a trailing dot, is refused too: x.1..tmp
        // gives nothing.
        if (dot == std::string_view::npos || dot + 1 == rest.size() ||
            rest.substr(dot + 1).find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        rest = rest.substr(0, dot);
    }
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes) {
    // attempt is shared by every call of the lambda, so each retry adds one to the tick count and
    // gets a fresh name even within the same millisecond.
    unsigned attempt = 0;
    return replace_file(path, bytes, [&] {
        std::filesystem::path name = path.filename();
        name += L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                std::to_wstring(GetTickCount64() + attempt++) + L".tmp";
        return name;
    });
}

std::expected<void, std::string> replace_file(
    const std::filesystem::path& path, std::string_view bytes,
    const std::function<std::filesystem::path()>& temp_name) {
    std::filesystem::path temp;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Up to 16 names are tried. Only a name that already exists moves on to the next try; any
    // other failure ends the call at once.
    for (unsigned attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp = path.parent_path() / temp_name();
        // CREATE_NEW never opens a file that is already there, and share mode 0 keeps others from
        // opening the new file while it is written.
        handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return std::unexpected(win::error_text(GetLastError()));
        }
    }
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(win::error_text(ERROR_FILE_EXISTS));
    // Wrapped as a C runtime descriptor because OutFile keeps descriptors. If wrapping fails the
    // handle is still ours, so it is closed and the new file removed here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileW(temp.c_str());
        return std::unexpected(win::error_text(ERROR_TOO_MANY_OPEN_FILES));
    }
    OutFile file(fd);
    std::expected<void, std::string> done = file.write_all(bytes);
    // Closed before the move, since the handle holds the file with no sharing; a failed close
    // counts as a failed write.
    if (done) done = file.close();
    // MOVEFILE_REPLACE_EXISTING puts the new file in place of an existing target; with no target
    // it is simply renamed.
    if (done && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        done = std::unexpected(win::error_text(GetLastError()));
    }
    // Any failure after the file was made removes it, so no temporary file is left behind.
    if (!done) DeleteFileW(temp.c_str());
    return done;
}

namespace {

// Starts a process and lets it go. `application` empty: the first word of `line` is looked
// up the system's way (the program's own folder and the current folder first).
std::expected<void, std::string> start_process(const std::wstring& application, std::wstring line,
                                               const std::filesystem::path& folder) {
    // CreateProcessW may write into the command line it is given, so line is taken by value and
    // passed through data(). Closing both returned handles below drops only this process's
    // references and leaves the child running.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // No handles of ours go to the child: a test runner's pipes must not stay open while
    // a browser or the replace script runs on.
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr,
                        nullptr, FALSE, 0, nullptr, folder.empty() ? nullptr : folder.c_str(),
                        &startup, &process)) {
        return std::unexpected(win::error_text(GetLastError()));
    }
    // Never waited for.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

// Each argument is converted with win::to_wide, in the same order.
std::vector<std::wstring> wide_arguments(const std::vector<std::string>& args) {
    std::vector<std::wstring> wide;
    wide.reserve(args.size());
    for (const auto& arg : args) wide.push_back(win::to_wide(arg));
    return wide;
}

}  // namespace

std::expected<void, std::string> spawn_detached(const std::string& program,
                                                const std::vector<std::string>& args) {
    // With no application name, the first word of the line is found the system's way, as
    // start_process describes; the line is quoted for the C runtime's parser.
    return start_process({}, win::command_line(win::to_wide(program), wide_arguments(args)), {});
}

std::optional<std::filesystem::path> system_program_path(std::string_view name) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    // 0 means failure and a value above the buffer is the size needed, so either gives nothing.
    if (length == 0 || length > MAX_PATH) return std::nullopt;
    return std::filesystem::path(std::wstring(buffer, length)) / win::to_wide(name);
}

std::expected<void, std::string> spawn_system_program(std::string_view name,
                                                      const std::vector<std::string>& args,
                                                      const std::filesystem::path& folder) {
    const auto program = system_program_path(name);
    if (!program) return std::unexpected(win::error_text(GetLastError()));
    // cmd reads its command line by rules of its own, where "&" or "^" split or change it.
    const bool cmd = ascii_iequal(name, "cmd.exe");
    std::wstring line = cmd ? win::cmd_command_line(program->native(), wide_arguments(args))
                            : win::command_line(program->native(), wide_arguments(args));
    // The full path goes in as the application, so the system does no search and a same-named
    // program elsewhere is never picked.
    return start_process(program->native(), std::move(line), folder);
}

std::optional<std::string> console_code_page_text(std::string_view text) {
    // Text comes back only when it converts to the OEM code page and back unchanged; a UTF-8 OEM
    // code page needs no conversion.
    const UINT code_page = GetOEMCP();
    if (code_page == CP_UTF8) return std::string(text);
    const std::wstring wide = win::to_wide(text);
    // Empty input gives empty bytes at once, because the size query would report 0, which below
    // means failure.
    if (wide.empty()) return std::string();
    // No best fit: a character the code page lacks must not turn into a look-alike, which
    // would name another file.
    BOOL lossy = FALSE;
    // This first call only measures; lossy comes back TRUE when any character had to be replaced
    // by the default.
    const int length =
        WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                        bytes.data(), length, nullptr, &lossy);
    // The round trip proves it: some code pages map a character to bytes that read back
    // as another.
    const int back =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    // A failed reverse conversion gives 0 and an empty read, which cannot equal the non-empty
    // wide, so the text is refused.
    std::wstring read(static_cast<size_t>(std::max(back, 0)), L'\0');
    if (back > 0) {
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, read.data(),
                            back);
    }
    // lossy is tested again because the second conversion set it as well.
    if (lossy || read != wide) return std::nullopt;
    return bytes;
}

std::string os_error_text(int error_number) {
    // The number is read as a Win32 error code, not an errno value.
    return win::error_text(static_cast<DWORD>(error_number));
}

uint64_t current_process_id() {
    return GetCurrentProcessId();
}

bool process_running(uint64_t pid) {
    // Id 0 and ids beyond 32 bits are refused. A process that exists but cannot be opened for lack
    // of rights counts as running.
    if (pid == 0 || pid > 0xFFFFFFFFu) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const BOOL ok = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    // A process that has ended can still be opened while its object is held somewhere, so the exit
    // code decides.
    return ok && code == STILL_ACTIVE;
}

std::expected<void, std::string> rename_over(const std::filesystem::path& from,
                                             const std::filesystem::path& to) {
    // Replaces an existing target. Without MOVEFILE_COPY_ALLOWED the move fails across volumes.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return std::unexpected(win::error_text(GetLastError()));
    }
    return {};
}

std::optional<uint64_t> free_space(const std::filesystem::path& path) {
    ULARGE_INTEGER available{};
    // available is the space this user may use, which quotas can make smaller than the volume's
    // free space.
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

// CREATE_ALWAYS makes the file, or empties one that is already there.
std::expected<OutFile, std::string> OutFile::create(const std::filesystem::path& path) {
    // Others may read, write and delete the file while it is open.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(win::error_text(GetLastError()));
    // The descriptor owns the handle from here on; _close closes both.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    // If wrapping fails the handle is still ours and is closed here; the file stays, now empty.
    if (fd < 0) {
        CloseHandle(handle);
        return std::unexpected(win::error_text(ERROR_TOO_MANY_OPEN_FILES));
    }
    return OutFile(fd);
}

std::expected<OutFile, std::string> OutFile::create_unique(const std::filesystem::path& dir,
                                                           std::string_view prefix,
                                                           std::string_view suffix,
                                                           std::filesystem::path& path) {
    // Twelve base-36 digits are read off the low end of a 64-bit seed mixed from the process id,
    // the tick count, a process-wide counter and the performance counter.
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Static and atomic, so each call in any thread takes a counter value of its own.
    static std::atomic<uint64_t> counter{0};
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        // Unique within the process by the counter; the time and the id keep two processes
        // apart, and CREATE_NEW refuses a name that is taken all the same.
        uint64_t seed = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                        GetTickCount64() * 0x9E3779B97F4A7C15ull ^ (++counter << 20);
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        seed ^= static_cast<uint64_t>(now.QuadPart) * 0xBF58476D1CE4E5B9ull;
        std::string name(prefix);
        // 36^12 is about 4.7 × 10^18, just above 2^62, so the name uses nearly all of the seed.
        for (int i = 0; i < 12; ++i) {
            name.push_back(kDigits[seed % 36]);
            seed /= 36;
        }
        name += suffix;
        const std::filesystem::path candidate = dir / win::to_wide(name);
        // Others may read, write and delete the file while it is open, as with create.
        HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // Both codes mean the name is taken, so the next try begins; 16 taken names in a row
            // end with ERROR_FILE_EXISTS.
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return std::unexpected(win::error_text(error));
        }
        // As in create, a failed wrap closes the handle; this file is new and empty, so it is
        // removed too.
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
        if (fd < 0) {
            CloseHandle(handle);
            DeleteFileW(candidate.c_str());
            return std::unexpected(win::error_text(ERROR_TOO_MANY_OPEN_FILES));
        }
        // path is set only on success.
        path = candidate;
        return OutFile(fd);
    }
    return std::unexpected(win::error_text(ERROR_FILE_EXISTS));
}

std::expected<void, std::string> OutFile::write_all(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(win::error_text(ERROR_INVALID_HANDLE));
    // Writes go straight to the Win32 handle behind the descriptor.
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so large spans go in pieces of at most 2^30 bytes; a 3
        // GiB string takes three writes.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
            return std::unexpected(win::error_text(GetLastError()));
        }
        // A write that takes nothing would loop for ever, so it is an error.
        if (written == 0) return std::unexpected(win::error_text(ERROR_WRITE_FAULT));
        bytes.remove_prefix(written);
    }
    return {};
}

std::expected<void, std::string> OutFile::sync() {
    if (fd_ < 0) return std::unexpected(win::error_text(ERROR_INVALID_HANDLE));
    // FlushFileBuffers pushes the file's buffered data to the device.
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)))) {
        return std::unexpected(win::error_text(GetLastError()));
    }
    return {};
}

std::expected<void, std::string> OutFile::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    // fd_ is reset before closing, so a second close, or the destructor after a failed one, does
    // nothing.
    fd_ = -1;
    // _close closes the handle; its failure leaves only errno, so name the write fault.
    if (_close(fd) != 0) return std::unexpected(win::error_text(ERROR_WRITE_FAULT));
    return {};
}

}  // namespace os
}  // namespace trelvo
