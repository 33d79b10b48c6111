#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace tollivan::platform {

void useStartingConsole() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;  // redirected, or under Wine
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;          // started from no console
  FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
}

}  // namespace tollivan::platform
