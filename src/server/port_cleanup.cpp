#include "server/port_cleanup.h"

#include <thread>

#include "platform/process_table.h"
#include "server/backend_contract.h"

namespace tollivan {

void killPort5200() {
  std::thread byName([] {
    for (int pid : platform::pidsByProgramName(kServerProgram)) platform::killProcess(pid);
  });
  std::thread byPort([] {
    for (int pid : platform::pidsListeningOnTcpPort(kServerPort)) platform::killProcess(pid);
  });
  byName.join();
  byPort.join();
}

}  // namespace tollivan
