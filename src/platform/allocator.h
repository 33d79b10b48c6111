#pragma once

namespace tollivan::platform {

// Keeps the allocator to two arenas. The loopback bridge answers each connection on a thread
// of its own, and pages poll many times a second: with an arena for each new thread (up to
// eight a core) the freed memory is spread over heaps that each keep their share, and the
// resident size creeps up for as long as the program runs. Takes effect for threads started
// after the call.
void limitAllocatorArenas();

}  // namespace tollivan::platform
