#include "platform/allocator.h"

namespace tollivan::platform {

// Windows' heap has no per-thread arenas to limit.
void limitAllocatorArenas() {}

}  // namespace tollivan::platform
