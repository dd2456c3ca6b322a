/*
 * Maps an existing disk file read-only into memory on Windows. open converts the path, maps the
 * whole file and keeps only the view pointer and its size, closing both the file and mapping
 * handles before it returns. Moves hand the view over and leave the source empty, and the
 * destructor unmaps whatever view is still held.
 */
#include "platform/mapped_file.h"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/win_text.h"

namespace trelvo {

std::optional<MappedFile> MappedFile::open(const char* path) {
    const std::wstring wide = win::to_wide(path);
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    const void* data = nullptr;
    // Only disk files of nonzero size are mapped; a pipe, a device or an empty file leaves data
    // null, so open gives nothing for them.
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping) {
            data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            CloseHandle(mapping);  // the view keeps the mapping alive
        }
    }
    // The file handle is closed whether or not mapping worked, since the view does not need it.
    CloseHandle(file);
    if (!data) return std::nullopt;
    return MappedFile(static_cast<const uint8_t*>(data), static_cast<size_t>(size.QuadPart));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The view held so far is unmapped before the other's is taken, so it is not leaked.
        if (data_) UnmapViewOfFile(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) UnmapViewOfFile(data_);
}

}  // namespace trelvo
