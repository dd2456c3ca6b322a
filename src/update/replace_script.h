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
