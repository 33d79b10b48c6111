#pragma once

namespace tollivan::platform {

// Keeps what the allocator holds on to bounded, so that the resident size stays flat for as
// long as the program runs:
// - Two arenas. The loopback bridge answers each connection on a thread of its own, and pages
//   poll many times a second: with an arena for each new thread (up to eight a core) the
//   freed memory is spread over heaps that each keep their share.
// - Fixed thresholds for handing memory back. By default each freed large block (a server
//   run's buffers) raises them, up to 32 MB, and every later run leaves its arena holding
//   more free memory than the last.
// Takes effect for threads started after the call.
void boundAllocatorMemory();

}  // namespace tollivan::platform
