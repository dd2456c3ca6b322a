#pragma once
// The replace script that swaps the downloaded build in after the program exits, and the
// restart procedure that starts it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/records.h"

namespace trelvo {

// The ten-line Windows batch script, CR LF after every line, no BOM. cmd reads a batch file
// in the console's code page, line by line: when the whole text fits the code page of a new
// console (os::console_code_page_text), the script is written in it; otherwise it is UTF-8
// and its first line switches the console to UTF-8 ("@echo off & chcp 65001 >nul") before
// cmd reads the lines that hold the paths. `timeout` is the full path of the system's
// timeout.exe: cmd would look a bare "timeout" up in the script's current folder first.
std::string replace_script_bat(const std::filesystem::path& download,
                               const std::filesystem::path& program,
                               const std::filesystem::path& script,
                               const std::filesystem::path& timeout);

// The same with the console's encoding given: UTF-8 text in, that code page's bytes out, or
// nothing when a character does not fit.
using ConsoleEncoding = std::optional<std::string> (*)(std::string_view utf8);
std::string replace_script_bat(const std::filesystem::path& download,
                               const std::filesystem::path& program,
                               const std::filesystem::path& script,
                               const std::filesystem::path& timeout,
                               ConsoleEncoding console_encoding);

// The same ten steps in POSIX sh, for this build. The moved file gets `mode` (the replaced
// program's permission bits); the script deletes itself before it becomes the new program,
// so the program starts with the signal dispositions the script was started with.
std::string replace_script_sh(const std::filesystem::path& download,
                              const std::filesystem::path& program,
                              const std::filesystem::path& script, unsigned mode);

// The one argument with which the Linux script starts the old program again after a failed
// replace; the program then shows replace_failure_text in its update area.
inline constexpr std::string_view kReplaceFailedArgument = "--replace-failed";

// Where the verified download is staged before the replace: "<program>.new", in the
// program's own folder so the replace is one rename on one file system.
std::filesystem::path staged_update_path(const std::filesystem::path& program);

// "替换失败: 请手动将 "<staged>" 复制到 "<program>"", the script's own message.
std::string replace_failure_text(const std::filesystem::path& program);

// The failure text when the command line is exactly the program and kReplaceFailedArgument;
// nothing for any other command line.
std::optional<std::string> replace_failure_from_arguments(int argc, const char* const* argv);

// Copies the download next to `staged` under a name of its own, flushes it to the disk,
// reads it back and compares its size and SHA-256 with `entry`; only a copy that matches
// is renamed to `staged`, for the script to rename over the program. On failure the
// update area's text ("暂存更新文件失败: ..."), and no copy is left.
std::expected<void, std::string> stage_update(const std::filesystem::path& download,
                                              const std::filesystem::path& staged,
                                              const PlatformEntry& entry);

// Starts the written script detached: on Windows through "cmd /c start" in a minimised
// console, on this build through /bin/sh. The system's error text when it cannot start.
std::expected<void, std::string> start_replace_script(const std::filesystem::path& script);

// Stages the verified `download` of `entry` next to the program, writes the script and
// starts it detached. Nothing on success: the caller then ends this process (the script
// waits for that before it replaces the program). On failure the text the update area
// shows, and no staged file is left.
std::expected<void, std::string> start_replace_and_restart(const std::filesystem::path& download,
                                                           const PlatformEntry& entry);

}  // namespace trelvo
