#include <windows.h>

#include <mutex>

#include "platform/environment.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

std::mutex& environmentLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// The process's own environment block, which CreateProcess hands to children; the C
// library's copy is not used.
std::string getEnv(const std::string& name) {
  const std::wstring wideName = windows::widen(name);
  std::lock_guard hold(environmentLock());
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  return windows::narrow(value);
}

void setEnv(const std::string& name, const std::string& value) {
  const std::wstring wideName = windows::widen(name);
  const std::wstring wideValue = windows::widen(value);
  std::lock_guard hold(environmentLock());
  SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
}

void unsetEnv(const std::string& name) {
  const std::wstring wideName = windows::widen(name);
  std::lock_guard hold(environmentLock());
  SetEnvironmentVariableW(wideName.c_str(), nullptr);
}

std::string temporaryDirectory() {
  wchar_t path[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  std::wstring dir(path, length);
  // GetTempPath ends the directory with a backslash; the program's paths do not.
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return windows::narrow(dir);
}

}  // namespace tollivan::platform
