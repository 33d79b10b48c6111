#include "platform/process_table.h"

namespace tollivan::platform {

// The process table (by program name, by program file, by listening port) is not read yet:
// nothing is found, so nothing is ended.
std::vector<int> pidsByProgramName(const std::string&) {
  return {};
}

std::vector<int> pidsRunningProgram(const std::string&) {
  return {};
}

std::vector<int> pidsListeningOnTcpPort(int) {
  return {};
}

void killProcess(int) {}

std::vector<PortHolder> tcpPortHolders(int) {
  return {};
}

std::vector<int> processTree(int pid) {
  return {pid};
}

}  // namespace tollivan::platform
