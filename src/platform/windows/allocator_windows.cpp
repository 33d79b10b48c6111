#include "platform/allocator.h"

namespace tollivan::platform {

// Windows' heap has no per-thread arenas and no thresholds that rise.
void boundAllocatorMemory() {}

}  // namespace tollivan::platform
