#include "platform/memory.h"

#include <windows.h>

namespace trelvo::memory {

uint64_t physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

// The Windows heap decommits freed memory by itself.
void give_back_free_memory() {}

}  // namespace trelvo::memory
