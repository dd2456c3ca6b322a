#pragma once
// The heap's free memory, handed back to the system; the machine's physical memory.

#include <cstdint>

namespace trelvo::memory {

// Bytes of physical memory, or 0 when the system does not say.
uint64_t physical_memory_bytes();

// Gives the allocator's free pages back to the system. glibc keeps what the program
// freed for later use, so a large page or an atlas rebuild would stay in the resident
// memory; other allocators give memory back by themselves and this does nothing.
void give_back_free_memory();

}  // namespace trelvo::memory
