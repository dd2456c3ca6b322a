#pragma once
// The replace script that swaps the downloaded build in after the program exits, and the
// restart procedure that starts it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trelvo {

// The ten-line Windows batch script, CR LF after every line, no BOM. cmd reads a batch file
// in the console's code page, line by line: when the whole text fits the code page of a new
// console (os::console_code_page_text), the script is written in it; otherwise it is UTF-8
// and its first line switches the console to UTF-8 ("@echo off & chcp 65001 >nul") before
// cmd reads the lines that hold the paths.
std::string replace_script_bat(const std::filesystem::path& download,
                               const std::filesystem::path& program,
                               const std::filesystem::path& script);

// The same with the console's encoding given: UTF-8 text in, that code page's bytes out, or
// nothing when a character does not fit.
using ConsoleEncoding = std::optional<std::string> (*)(std::string_view utf8);
std::string replace_script_bat(const std::filesystem::path& download,
                               const std::filesystem::path& program,
                               const std::filesystem::path& script,
                               ConsoleEncoding console_encoding);

// The same ten steps in POSIX sh, for this build. The moved file gets `mode` (the replaced
// program's permission bits); the script deletes itself before it becomes the new program,
// so the program starts with the signal dispositions the script was started with.
std::string replace_script_sh(const std::filesystem::path& download,
                              const std::filesystem::path& program,
                              const std::filesystem::path& script, unsigned mode);

// Writes the script and starts it detached, then ends this process with exit code 0: it
// returns only on failure, with the text for update_error.
std::optional<std::string> start_replace_and_restart();

}  // namespace trelvo
