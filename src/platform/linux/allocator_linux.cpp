#include <malloc.h>

#include "platform/allocator.h"

namespace tollivan::platform {

void limitAllocatorArenas() {
  // Two, not one: the main arena and one more keep threads from queueing on a single lock.
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace tollivan::platform
