#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace tollivan::platform::windows {

// Every live process below `pid` by the parents' ids, and every member of its tree's job when
// that job can still be opened. A parent's id may have been handed on, so a child counts only
// when it was created after its parent.
std::vector<DWORD> processTree(DWORD pid);

// Ends `pid` and every process of its tree that runs as this user, by force: through its job
// when that can be opened, else one by one.
void killProcessTree(DWORD pid);

// Opens the job that holds the tree of the process created at `created`, when it is still
// there: it outlives this program only while some process holds a handle to it.
HANDLE openTreeJob(DWORD pid, std::uint64_t created, DWORD access);

// The ids of the job's processes.
std::vector<DWORD> jobMembers(HANDLE job);

}  // namespace tollivan::platform::windows
