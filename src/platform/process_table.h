#pragma once

#include <string>
#include <vector>

namespace tollivan::platform {

// Processes of the current user whose program file is named `name`. The program
// itself is never listed.
std::vector<int> pidsByProgramName(const std::string& name);

// Processes of the current user holding a listening TCP socket (IPv4 or IPv6) on `port`.
// A socket merely connected to the port does not count. The program itself is never listed.
std::vector<int> pidsListeningOnTcpPort(int port);

// Ends one process by force; a process that is already gone is no error.
void killProcess(int pid);

}  // namespace tollivan::platform
