#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/windows/wide_text.h"

namespace tollivan::platform::windows {

// The test child program, built beside the test program.
inline std::string testChildPath() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::filesystem::path dir = std::filesystem::path(std::wstring(self, length)).parent_path();
  return narrow((dir / L"tollivan_test_child.exe").native());
}

}  // namespace tollivan::platform::windows
