#include <windows.h>
// The shell's headers need windows.h's types first.
#include <shlobj.h>

#include <filesystem>

#include "platform/app_dirs.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

// %LOCALAPPDATA%\tollivan: the user's own, not roaming with the profile (the server's
// output files are large, and the settings name this PC's folders).
std::string programDataDirectory() {
  wchar_t* path = nullptr;
  std::string dir;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path) == S_OK) {
    dir = windows::narrow(path);
  }
  CoTaskMemFree(path);
  return dir + "\\tollivan";
}

}  // namespace

std::string stateDirectory() {
  return programDataDirectory() + "\\state";
}

std::string configDirectory() {
  return programDataDirectory() + "\\config";
}

// The directory inherits the user's own profile folder's access: only the user, the system
// and the administrators.
Status makePrivateDirectory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(windows::widen(path)), ec);
  if (ec) return fail("mkdir " + path + ": " + ec.message());
  return ok();
}

Result<std::uint64_t> freeBytes(const std::string& path) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(windows::widen(path).c_str(), &available, nullptr, nullptr)) {
    return fail("free space of " + path + ": " + windows::systemErrorText(GetLastError()));
  }
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace tollivan::platform
