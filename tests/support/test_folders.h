#pragma once
// Scratch folders and environment variables that a test sets for its own run and puts back:
// every test works in a folder of its own and leaves nothing behind.

#include <filesystem>
#include <optional>
#include <string>

namespace trelvo::test {

// A fresh, empty folder (mode 0700) under the temporary folder, removed with everything in
// it on destruction. The name starts with `prefix` and is unique on the machine.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "trelvo_test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Sets (or, with no value, removes) one environment variable until destruction, then puts
// the old value back. Not for use while other threads read the environment.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace trelvo::test
