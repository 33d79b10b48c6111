#include <malloc.h>

#include "platform/allocator.h"

namespace tollivan::platform {

void boundAllocatorMemory() {
  // Two, not one: the main arena and one more keep threads from queueing on a single lock.
  mallopt(M_ARENA_MAX, 2);
  // glibc's own starting values; setting them is what stops them from rising.
  constexpr int kThreshold = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kThreshold);
  mallopt(M_TRIM_THRESHOLD, kThreshold);
}

}  // namespace tollivan::platform
