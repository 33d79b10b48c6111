#pragma once

#include <windows.h>

namespace tollivan::platform::windows {

// Whether the tests run under Wine, whose ntdll has a call of its own: a test of something
// Wine does not do says so and is skipped there, never on Windows.
inline bool runsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tollivan::platform::windows
