// The replace script and the restart procedure. The script outlives the program: it waits
// for the program to end, moves the verified download over the executable, starts the new
// build and deletes itself.

#include "update/replace_script.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <expected>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/os.h"
#include "platform/sha256.h"
#include "update/update_failures.h"

namespace trelvo {

namespace {

// The script is named "trelvo_update.<unique>.bat" (".sh" here): a script of another copy
// of the program restarting at the same moment must never be rewritten under its reader.
#ifdef _WIN32
constexpr std::string_view kScriptSuffix = ".bat";
#else
constexpr std::string_view kScriptSuffix = ".sh";
#endif

#ifdef _WIN32
// A path as UTF-8 text; a lone surrogate of the UTF-16 path becomes U+FFFD.
std::string path_text(const std::filesystem::path& path) {
    const std::wstring& units = path.native();
    std::string text;
    text.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = static_cast<char16_t>(units[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(units[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        append_utf8(text, c);
    }
    return text;
}
#else
// A path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path) {
    const std::string raw = path.string();
    std::string text;
    text.reserve(raw.size());
    for (size_t pos = 0; pos < raw.size();) {
        size_t len = 0;
        append_utf8(text, decode_utf8_at(raw, pos, &len));
        pos += len;
    }
    return text;
}

// One sh word holding exactly these bytes, whatever quotes or spaces they contain.
std::string sh_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    quoted += "'";
    return quoted;
}

#endif

// A path inside a batch line: cmd expands "%NAME%" even between quotes, so a folder named
// "a%TEMP%b" would name another file unless each '%' is doubled.
std::string batch_path_text(const std::filesystem::path& path) {
    std::string text;
    for (char c : path_text(path)) {
        if (c == '%') text.push_back('%');
        text.push_back(c);
    }
    return text;
}

}  // namespace

std::string replace_script_bat(const std::filesystem::path& download,
                               const std::filesystem::path& program,
                               const std::filesystem::path& /*script*/,
                               const std::filesystem::path& timeout,
                               ConsoleEncoding console_encoding) {
    const std::string from = batch_path_text(download);
    const std::string to = batch_path_text(program);
    const std::string wait = batch_path_text(timeout);
    std::string lines[] = {
        "@echo off",
        "\"" + wait + "\" /t 2 /nobreak >nul",
        "move /y \"" + from + "\" \"" + to + "\"",
        "if errorlevel 1 (",
        "echo " + update_failure(UpdateFailure::ReplaceFailed, {from, to}),
        "pause",
        "exit /b 1",
        ")",
        "start \"\" \"" + to + "\"",
        "del /q \"%~f0\"",
    };
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    if (auto bytes = console_encoding(text)) return *bytes;
    // A path (or the message) the console's code page cannot hold: UTF-8, read as such
    // once line 1 has run. Still ten lines: the switch shares the first one.
    lines[0] = "@echo off & chcp 65001 >nul";
    text.clear();
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

std::string replace_script_bat(const std::filesystem::path& download,
                               const std::filesystem::path& program,
                               const std::filesystem::path& script,
                               const std::filesystem::path& timeout) {
    return replace_script_bat(download, program, script, timeout, os::console_code_page_text);
}

#ifndef _WIN32
std::string replace_script_sh(const std::filesystem::path& download,
                              const std::filesystem::path& program,
                              const std::filesystem::path& script, unsigned mode) {
    // Paths go in as their exact bytes (a replaced character would name another file); only
    // the message shows them as text.
    const std::string from = sh_quote(download.native());
    const std::string to = sh_quote(program.native());
    const std::string message =
        update_failure(UpdateFailure::ReplaceFailed, {path_text(download), path_text(program)});
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode & 0777u);
    const std::string lines[] = {
        "#!/bin/sh",
        "sleep 2",
        // The download was written 0600; the new program keeps the old one's bits.
        "chmod " + std::string(octal) + " -- " + from + " && mv -f -- " + from + " " + to,
        "if [ $? -ne 0 ]; then",
        "printf '%s\\n' " + sh_quote(message) + " >&2",
        // A program started from a desktop has no terminal to show the message on: the
        // old program, still whole, comes back and shows the failure in its update area.
        "exec " + to + " " + std::string(kReplaceFailedArgument),
        "exit 1",
        "fi",
        "rm -f -- " + sh_quote(script.native()),
        // Not "prog &": sh starts background commands with SIGINT and SIGQUIT ignored, and
        // no trap can undo that. The script is gone by now; its open copy runs to the end.
        "exec " + to,
    };
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}
#endif

std::filesystem::path staged_update_path(const std::filesystem::path& program) {
    std::filesystem::path staged = program;
    staged += ".new";
    return staged;
}

std::string replace_failure_text(const std::filesystem::path& program) {
    return update_failure(UpdateFailure::ReplaceFailed,
                          {path_text(staged_update_path(program)), path_text(program)});
}

std::optional<std::string> replace_failure_from_arguments(int argc, const char* const* argv) {
    // Exactly the one flag the replace script passes; anything else is no report.
    if (argc != 2 || argv == nullptr || argv[1] == nullptr) return std::nullopt;
    if (std::string_view(argv[1]) != kReplaceFailedArgument) return std::nullopt;
    auto program = os::executable_path();
    if (!program) return std::nullopt;
    return replace_failure_text(*program);
}

namespace {

// Size and digest of a file as it is on the disk now, read anew; the system's error text
// when it cannot be read.
std::expected<std::pair<uint64_t, std::string>, std::string> measure_file(
    const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(os::os_error_text(ENOENT));
    Sha256 hash;
    uint64_t count = 0;
    std::vector<char> buffer(65536);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<size_t>(in.gcount());
        if (n == 0) break;
        hash.update(std::string_view(buffer.data(), n));
        count += n;
    }
    if (in.bad()) return std::unexpected(os::os_error_text(EIO));
    return std::pair{count, hash.hex_digest()};
}

}  // namespace

std::expected<void, std::string> stage_update(const std::filesystem::path& download,
                                              const std::filesystem::path& staged,
                                              const PlatformEntry& entry) {
    // Written under a name of its own first: another copy of the program staging at the
    // same moment can never write into it, and "<program>.new" only ever appears whole.
    std::filesystem::path copy;
    auto file = os::OutFile::create_unique(staged.parent_path(), staged.filename().string() + ".",
                                           ".part", copy);
    if (!file) return std::unexpected(update_failure(UpdateFailure::RestartStage, {file.error()}));
    struct RemoveCopy {
        std::filesystem::path& path;
        bool keep = false;
        ~RemoveCopy() {
            if (keep) return;
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } remove_copy{copy};
    auto failed = [](const std::string& error) {
        return std::unexpected(update_failure(UpdateFailure::RestartStage, {error}));
    };

    std::ifstream in(download, std::ios::binary);
    if (!in) return failed(os::os_error_text(ENOENT));
    std::vector<char> buffer(65536);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<size_t>(in.gcount());
        if (n == 0) break;
        auto written = file->write_all(std::string_view(buffer.data(), n));
        if (!written) return failed(written.error());
    }
    if (in.bad()) return failed(os::os_error_text(EIO));
    // The rename that installs it comes after this process is gone: the bytes must be on
    // the disk by then, or a crash would install a truncated program.
    if (auto done = file->sync(); !done) return failed(done.error());
    if (auto done = file->close(); !done) return failed(done.error());

    // The last check before the script runs, on the bytes that will be installed: the
    // download may have changed since its own check (another copy of the program, a user).
    auto measured = measure_file(copy);
    if (!measured) return failed(measured.error());
    if (measured->first != entry.size) {
        return failed(update_failure(UpdateFailure::DownloadSize, {std::to_string(measured->first),
                                                                   std::to_string(entry.size)}));
    }
    if (measured->second != entry.sha256)
        return failed(update_failure(UpdateFailure::DownloadDigest));
    if (auto done = os::rename_over(copy, staged); !done) return failed(done.error());
    remove_copy.keep = true;
    return {};
}

std::expected<void, std::string> start_replace_script(const std::filesystem::path& script) {
#ifdef _WIN32
    // No command line holds the script's folder: cmd expands "%OS%" in a path even between
    // quotes, and "start" hands a batch file's full path to a new cmd. So a cmd of the
    // system's own runs the script by its bare name in its folder, the current one.
    // The empty title: start takes its first quoted argument as the window's title.
    const auto cmd = os::system_program_path("cmd.exe");
    if (!cmd) return std::unexpected(os::os_error_text(ENOENT));
    return os::spawn_system_program(
        "cmd.exe", {"/c", "start", "", "/min", path_text(*cmd), "/c", path_text(script.filename())},
        script.parent_path());
#else
    return os::spawn_detached("/bin/sh", {script.native()});
#endif
}

std::expected<void, std::string> start_replace_and_restart(const std::filesystem::path& download,
                                                           const PlatformEntry& entry) {
    UpdateFailure failure = UpdateFailure::RestartNoDownload;
    std::filesystem::path staged;
    // The staged copy goes whenever the procedure fails after making it.
    struct Unstage {
        std::filesystem::path& path;
        ~Unstage() {
            if (path.empty()) return;
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } unstage{staged};
    try {
        std::error_code ec;
        if (download.empty()) return std::unexpected(update_failure(failure));
        auto status = std::filesystem::status(download, ec);
        if (ec || !std::filesystem::exists(status)) return std::unexpected(update_failure(failure));

        failure = UpdateFailure::RestartNoProgram;
        auto program = os::executable_path();
        if (!program) return std::unexpected(update_failure(failure));

        // Next to the program, on its file system: the script's replace is then one rename,
        // which either happens whole or leaves the old program as it was.
        const std::filesystem::path target = staged_update_path(*program);
        if (auto done = stage_update(download, target, entry); !done) return done;
        staged = target;

        failure = UpdateFailure::RestartScriptWrite;
        const auto dir = os::temp_dir();
        if (!dir) return std::unexpected(update_failure(failure));
        std::filesystem::path script;
        auto file = os::OutFile::create_unique(*dir, "trelvo_update.", kScriptSuffix, script);
        if (!file) return std::unexpected(update_failure(failure));
#ifdef _WIN32
        const auto timeout = os::system_program_path("timeout.exe");
        if (!timeout) return std::unexpected(update_failure(failure));
        const std::string text = replace_script_bat(staged, *program, script, *timeout);
#else
        // A program we cannot stat any more gets the usual bits of an executable.
        auto old = std::filesystem::status(*program, ec);
        const unsigned mode = ec ? 0755u : static_cast<unsigned>(old.permissions()) & 0777u;
        const std::string text = replace_script_sh(staged, *program, script, mode);
#endif
        if (!file->write_all(text) || !file->close()) {
            std::error_code ignored;
            std::filesystem::remove(script, ignored);
            return std::unexpected(update_failure(failure));
        }

        failure = UpdateFailure::RestartScriptStart;
        if (!start_replace_script(script)) return std::unexpected(update_failure(failure));
    } catch (const std::exception&) {
        return std::unexpected(update_failure(failure));
    }
    staged.clear();  // the script owns it now
    {
        // The staged copy is what the script installs; the download is of no more use.
        std::error_code ignored;
        std::filesystem::remove(download, ignored);
    }
    // The script waits for this process to be gone before it moves the file.
    return {};
}

}  // namespace trelvo
