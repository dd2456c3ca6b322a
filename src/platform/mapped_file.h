#pragma once
// A whole file mapped read-only. Pages are read on first touch and shared with the
// system's file cache, so a 20 MB font collection costs resident memory only for the
// tables and glyphs in use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace trelvo {

class MappedFile {
  public:
    // A regular, non-empty file that can be opened and mapped; nothing otherwise (a
    // folder, a FIFO, a missing or unreadable file).
    static std::optional<MappedFile> open(const char* path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const uint8_t> bytes() const { return {data_, size_}; }

  private:
    MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace trelvo
