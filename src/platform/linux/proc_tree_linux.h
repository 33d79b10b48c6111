#pragma once

#include <optional>
#include <vector>

namespace tollivan::platform::detail {

// Sends SIGKILL to the process `pid`, to its process group (whose id is `pid`) and to every
// descendant found through the parent links in /proc, including those that left the group
// with setsid. Only processes of the current user are touched.
//
// The caller must keep `pid` unreaped for the duration: an unreaped pid, even a zombie, cannot
// be handed to a new process, so neither the pid nor the group id can point at a stranger.
void killProcessTree(int pid);

// Sends `sig` to the process `pid`, its group and every descendant of the current user,
// without stopping them first (a stopped process would not act on SIGTERM until later).
void signalProcessTree(int pid, int sig);

// `pid` and every live process below it or in its group.
std::vector<int> processTree(int pid);

// The start time of `pid` in clock ticks since boot; nullopt when it is gone or a zombie.
std::optional<unsigned long long> liveStartTicks(int pid);

}  // namespace tollivan::platform::detail
