#pragma once
// The replace script that swaps the downloaded build in after the program exits, and the
// restart procedure that starts it.

#include <filesystem>
#include <optional>
#include <string>

namespace trelvo {

// The ten-line Windows batch script, CRLF after every line, UTF-8 without BOM.
std::string replace_script_bat(const std::filesystem::path& download,
                               const std::filesystem::path& program,
                               const std::filesystem::path& script);

// The same ten steps in POSIX sh, for this build.
std::string replace_script_sh(const std::filesystem::path& download,
                              const std::filesystem::path& program,
                              const std::filesystem::path& script);

// Writes the script and starts it detached. On success the caller exits with code 0;
// otherwise returns the failure text for update_error.
std::optional<std::string> start_replace_and_restart();

}  // namespace trelvo
