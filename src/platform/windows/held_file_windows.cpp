/*
 * Holds a file open with read-only sharing, reads it through that one handle and lets it go on
 * close or destruction; also builds the path of PowerShell.
 */
#include <windows.h>

#include "platform/windows/held_file.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform::windows {

Result<HeldFile> HeldFile::open(const std::string& path) {
  // Sharing reads alone makes this fail while another program has the file open for writing, and
  // blocks such opens afterwards.
  const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return fail("open " + path + ": " + systemErrorText(GetLastError()));
  }
  // CreateFileW also opens devices such as NUL, which hold no fixed bytes.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return fail("open " + path + ": not a file");
  }
  return HeldFile(file, path);
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  // Leaves one owner, so the handle is closed once.
  other.handle_ = nullptr;
}

HeldFile::~HeldFile() {
  close();
}

void HeldFile::close() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
}

Result<std::string> HeldFile::read(std::size_t limit) const {
  if (!handle_) return fail("read " + path_ + ": not held");
  std::string bytes;
  char buffer[8192];
  OVERLAPPED at{};
  for (;;) {
    // Each read names its offset, so a second call starts at 0 again. A file of 10000 bytes gives
    // 8192 bytes at 0, 1808 at 8192, then the end.
    at.Offset = static_cast<DWORD>(bytes.size());
    DWORD count = 0;
    if (!ReadFile(handle_, buffer, sizeof buffer, &count, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return fail("read " + path_ + ": " + systemErrorText(error));
    }
    if (count == 0) break;
    bytes.append(buffer, count);
    if (bytes.size() > limit) return fail("read " + path_ + ": larger than expected");
  }
  return bytes;
}

std::string windowsPowershellProgram() {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  // When the buffer is too short the call returns the size it needs, so a length of MAX_PATH or
  // more means no path was written.
  const std::string dir =
      length > 0 && length < MAX_PATH ? narrow({system, length}) : "C:\\Windows\\System32";
  return dir + "\\WindowsPowerShell\\v1.0\\powershell.exe";
}

}  // namespace tollivan::platform::windows
