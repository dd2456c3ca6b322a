#pragma once
// Operating-system services: POSIX versions of what the program needs of its platform.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trelvo::os {

// Path of the running executable, or nothing when it cannot be found.
std::optional<std::filesystem::path> executable_path();

// Last-write time of a file in ms since the Unix epoch; 0 when unknown or before 1970.
int64_t file_mtime_ms(const std::filesystem::path& path);

// The system's temporary folder, asked for anew on each call.
std::filesystem::path temp_dir();

// The per-user folder for local application data ($XDG_CACHE_HOME, else ~/.cache), or
// nothing when it cannot be found.
std::optional<std::filesystem::path> local_app_data_dir();

// Starts a program with arguments, without a shell, detached from this process (own
// session, never waited for). Returns an error text when it cannot be started.
std::optional<std::string> spawn_detached(const std::string& program,
                                          const std::vector<std::string>& args);

// Ends the process at once with the given exit code.
[[noreturn]] void exit_process(int code);

}  // namespace trelvo::os
