#include <windows.h>

#include <optional>

#include "platform/autostart.h"
#include "platform/windows/login_entry.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

// The login list is the user's Run key (Software\Microsoft\Windows\CurrentVersion\Run under
// HKEY_CURRENT_USER), whose value NarveliTollivan holds the program's path in quotes. A
// `configHome` names another key under HKEY_CURRENT_USER instead, for the tests.
//
// A Run value is a command line and has no working directory: the program keeps the backend
// tree it found in its settings, which is what a start at login needs, so no directory is
// written and none is reported.

namespace tollivan::platform {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"NarveliTollivan";

std::wstring keyOf(const std::string& configHome) {
  return configHome.empty() ? std::wstring(kRunKey) : windows::widen(configHome);
}

// The value as written, REG_EXPAND_SZ values with their variables expanded.
std::optional<std::wstring> readValue(const std::string& configHome) {
  const std::wstring key = keyOf(configHome);
  DWORD size = 0;
  // REG_SZ alone admits a REG_EXPAND_SZ value too, and expands it.
  constexpr DWORD kFlags = RRF_RT_REG_SZ;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kValueName, kFlags, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kValueName, kFlags, nullptr, value.data(),
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// The program's path: the first word of the command line, by the rules the system reads it
// with (quotes only open and close it).
std::wstring programOf(std::wstring_view line) {
  while (!line.empty() && (line.front() == L' ' || line.front() == L'\t')) line.remove_prefix(1);
  if (!line.empty() && line.front() == L'"') {
    line.remove_prefix(1);
    return std::wstring(line.substr(0, line.find(L'"')));
  }
  return std::wstring(line.substr(0, line.find_first_of(L" \t")));
}

bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The file the handle is open on, with links and short names resolved.
std::wstring finalPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= path.size()) return L"";
  path.resize(length);
  // The result comes in the long-path form: \\?\C:\... or \\?\UNC\server\share\...
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

}  // namespace

std::string resolvedProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const windows::UniqueHandle file(CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) {
    const std::wstring resolved = finalPath(file.get());
    if (!resolved.empty()) return windows::narrow(resolved);
  }
  return windows::narrow(path);
}

int currentProcessId() {
  return static_cast<int>(GetCurrentProcessId());
}

std::string loginEntryPath(const std::string& configHome) {
  return "HKEY_CURRENT_USER\\" + windows::narrow(keyOf(configHome)) + "\\" +
         windows::narrow(kValueName);
}

std::string loginEntryProgram(const std::string& configHome) {
  const auto value = readValue(configHome);
  return value ? windows::narrow(programOf(*value)) : "";
}

std::string loginEntryWorkingDir(const std::string&) {
  return "";
}

void registerAtLogin(const std::string& programPath, const std::string&,
                     const std::string& configHome) {
  if (programPath.empty()) return;
  const std::wstring program = windows::widen(programPath);
  if (const auto value = readValue(configHome);
      value && sameIgnoringCase(programOf(*value), program)) {
    return;
  }
  // Always in quotes, blanks or not: a path can hold no quote of its own.
  const std::wstring quoted = L"\"" + program + L"\"";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyOf(configHome).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                 static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

namespace windows {

void removeLoginEntry(const std::string& key) {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, keyOf(key).c_str(), kValueName);
}

}  // namespace windows

}  // namespace tollivan::platform
