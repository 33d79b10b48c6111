#include "server/port_cleanup.h"

#include <algorithm>
#include <thread>

#include "platform/process_table.h"
#include "server/backend_contract.h"

namespace tollivan {

void killPort5200(const std::vector<int>& spare) {
  auto kill = [&spare](const std::vector<int>& pids) {
    for (int pid : pids) {
      if (std::find(spare.begin(), spare.end(), pid) == spare.end()) platform::killProcess(pid);
    }
  };
  std::thread byName([&] { kill(platform::pidsByProgramName(kServerProgram)); });
  std::thread byPort([&] { kill(platform::pidsListeningOnTcpPort(kServerPort)); });
  byName.join();
  byPort.join();
}

}  // namespace tollivan
