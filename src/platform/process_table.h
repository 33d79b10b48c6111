#pragma once

#include <string>
#include <vector>

namespace tollivan::platform {

// Processes of the current user whose program file is named `name`, wherever it lies. The
// program itself is never listed.
std::vector<int> pidsByProgramName(const std::string& name);

// Processes of the current user running the program file at `programPath` itself: the same
// file (device and inode), or the same canonical path when the file has since been replaced
// or deleted. Another program of the same name elsewhere is never listed, nor is this
// program itself.
std::vector<int> pidsRunningProgram(const std::string& programPath);

// Processes of the current user holding a listening TCP socket (IPv4 or IPv6) on `port`.
// A socket merely connected to the port does not count. The program itself is never listed.
std::vector<int> pidsListeningOnTcpPort(int port);

// Ends one process by force; a process that is already gone is no error.
void killProcess(int pid);

// Who holds a listening TCP socket on `port`: the owning user always, the process where this
// user may look into it (its own processes; every process for root).
struct PortHolder {
  unsigned uid = 0;
  std::string user;  // the account name, or the number when it has none
  int pid = 0;       // 0 when not readable
  std::string program;
};
std::vector<PortHolder> tcpPortHolders(int port);

// `pid` and every live process below it or in its process group.
std::vector<int> processTree(int pid);

}  // namespace tollivan::platform
