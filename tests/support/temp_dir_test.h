#pragma once
// Shared by the update and OS tests: a fresh temporary folder that XDG_RUNTIME_DIR (this user's
// temporary folder) and TMPDIR point to while a test runs, so downloads and scripts of one
// test never meet another's.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/test_folders.h"

namespace trelvo::test {

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        tmpdir_.emplace("TMPDIR", dir_.string());
        runtime_dir_.emplace("XDG_RUNTIME_DIR", dir_.string());
    }
    void TearDown() override {
        runtime_dir_.reset();
        tmpdir_.reset();
    }

    TempDir scratch_{"trelvo_upd"};
    std::filesystem::path dir_;

  private:
    std::optional<ScopedEnv> tmpdir_;
    std::optional<ScopedEnv> runtime_dir_;
};

inline std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace trelvo::test
