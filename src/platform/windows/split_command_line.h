#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

// For the tests: what a started program receives from its command line.
namespace tollivan::platform::windows {

// The arguments a program receives from `line`, its own name first, split as the C runtime
// splits them.
inline std::vector<std::string> splitCommandLine(const std::string& line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(widen(line).c_str(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(narrow(parts[i]));
  LocalFree(parts);
  return out;
}

}  // namespace tollivan::platform::windows
