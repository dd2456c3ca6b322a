#include "platform/memory.h"

namespace trelvo::memory {

// The Windows heap decommits freed memory by itself.
void give_back_free_memory() {}

}  // namespace trelvo::memory
