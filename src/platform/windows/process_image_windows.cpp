#include <windows.h>

#include "platform/process_image.h"
#include "platform/windows/not_yet.h"

namespace tollivan::platform {

// Windows cannot replace a process's program in place; the restart after an update is the
// installer's, which is not there yet.
Status replaceProcessImage(const std::string& program, const std::vector<std::string>&) {
  return windows::notAvailableYet("restarting as " + program);
}

bool continueDetached() {
  return false;
}

bool runsProgram(int, const std::string&) {
  return false;
}

// The program runs with the user's own rights; it never asks for an administrator's.
bool runsAsRoot() {
  return false;
}

void endProcess(int, int) {}

}  // namespace tollivan::platform
