#pragma once

namespace tollivan::platform::detail {

// Sends SIGKILL to the process `pid`, to its process group (whose id is `pid`) and to every
// descendant found through the parent links in /proc, including those that left the group
// with setsid. Only processes of the current user are touched.
//
// The caller must keep `pid` unreaped for the duration: an unreaped pid, even a zombie, cannot
// be handed to a new process, so neither the pid nor the group id can point at a stranger.
void killProcessTree(int pid);

}  // namespace tollivan::platform::detail
