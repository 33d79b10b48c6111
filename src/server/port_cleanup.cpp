#include "server/port_cleanup.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/process_table.h"
#include "server/backend_contract.h"

namespace tollivan {

namespace {

void killAllBut(const std::vector<int>& pids, const std::vector<int>& spare) {
  for (int pid : pids) {
    if (std::find(spare.begin(), spare.end(), pid) == spare.end()) platform::killProcess(pid);
  }
}

}  // namespace

void killPort5200(const std::string& backendDir, const std::vector<int>& spare) {
  // A name alone could be anyone's program; only the tree's own server file is ours to end.
  const std::string program = backendDir.empty() ? std::string() : serverProgramPath(backendDir);
  std::thread byProgram([&] { killAllBut(platform::pidsRunningProgram(program), spare); });
  std::thread byPort([&] { killAllBut(platform::pidsListeningOnTcpPort(kServerPort), spare); });
  byProgram.join();
  byPort.join();
}

}  // namespace tollivan
