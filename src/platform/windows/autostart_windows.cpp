#include <windows.h>

#include "platform/autostart.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

std::string resolvedProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    if (length < path.size()) {
      path.resize(length);
      return windows::narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

int currentProcessId() {
  return static_cast<int>(GetCurrentProcessId());
}

// Start at login (the Run key of the user's registry) is not there yet: nothing is written
// and no entry is reported.
void registerAtLogin(const std::string&, const std::string&, const std::string&) {}

std::string loginEntryPath(const std::string&) {
  return "";
}

std::string loginEntryProgram(const std::string&) {
  return "";
}

std::string loginEntryWorkingDir(const std::string&) {
  return "";
}

}  // namespace tollivan::platform
