#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the process table and the process objects ask about a process by its handle or id.
namespace tollivan::platform::windows {

// The process's creation time in 100 ns units since 1601: with the id it names one process
// for good, as an id alone is handed on once the process is gone.
std::optional<std::uint64_t> creationTime(HANDLE process);

// Whether the process is still running; the handle needs SYNCHRONIZE access.
bool isRunning(HANDLE process);

// Whether the process runs as the same user (the token's user SID) as this program. False when
// its token cannot be read, which is how another user's process looks to an ordinary user.
bool ownedByCurrentUser(HANDLE process);

// The SID of the user this program runs as; null when its token cannot be read. Valid for the
// program's whole run.
PSID currentUserSid();

// The full path of the process's program file; empty when it cannot be read.
std::string imagePath(HANDLE process);

// The account name of the process's user ("DOMAIN\name" without the domain); empty when its
// token cannot be read.
std::string userName(HANDLE process);

// Every process in the system: its id, its parent's id (which may since have been handed to
// another process) and its program's file name.
struct ProcessEntry {
  DWORD pid = 0;
  DWORD parent = 0;
  std::wstring exeName;
};
std::vector<ProcessEntry> listProcesses();

// The name of the job object that holds the tree of the process `pid` created at `created`,
// so that a later run of the program can find the tree again.
std::wstring treeJobName(DWORD pid, std::uint64_t created);

}  // namespace tollivan::platform::windows
