/*
 * Writes a file by filling a hidden temporary file beside it and moving that over the target, so
 * that a failure before the move leaves the old content in place; it also reads files whole. The
 * order is fixed: write, flush, close, move, then unhide. Errors name the step that failed and the
 * path.
 */
#include <windows.h>

#include <random>

#include "platform/file_write.h"
#include "platform/windows/wide_text.h"

namespace tollivan {

namespace {

// "<op> <path>: <reason>", the reason in lower case as in the backend's own logs.
Error osError(std::string_view op, std::string_view path, DWORD code) {
  std::string reason = platform::windows::systemErrorText(code);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return fail(std::string(op) + " " + std::string(path) + ": " + reason);
}

// The name stays in the target's folder, and so on its volume: the later move is not allowed to
// fall back on copying.
std::string temporaryNameBeside(const std::string& path) {
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string name = path + ".tmp-";
  for (int i = 0; i < 6; ++i) name += kLetters[device() % kLetters.size()];
  return name;
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The handle is marked invalid even when closing fails, so neither a second call nor the
  // destructor closes it again.
  bool close() {
    if (!valid()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

Status fill(FileHandle& file, const std::string& tmpPath, std::string_view content) {
  while (!content.empty()) {
    // WriteFile counts in a DWORD, so the content goes in pieces of at most 1 GiB: 2.5 GiB takes
    // pieces of 1, 1 and 0.5.
    const DWORD chunk =
        content.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr)) {
      return osError("write", tmpPath, GetLastError());
    }
    content.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) return osError("sync", tmpPath, GetLastError());
  // Closed here, not left to the destructor, because the file was opened without sharing and could
  // not be moved while open; a failed close is also still reported.
  if (!file.close()) return osError("close", tmpPath, GetLastError());
  return ok();
}

}  // namespace

// The mode is Unix's: on Windows the new file takes its directory's access, which for the
// program's own folders under the user's profile is the user's alone.
Status writeFileAtomically(const std::string& path, std::string_view content, unsigned) {
  const std::string tmpPath = temporaryNameBeside(path);
  const std::wstring wideTmp = platform::windows::widen(tmpPath);
  // CREATE_NEW fails on a name already in use, so no existing file is overwritten.
  FileHandle file(CreateFileW(wideTmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file.valid()) return osError("open", tmpPath, GetLastError());
  Status status = fill(file, tmpPath, content);
  if (status && !MoveFileExW(wideTmp.c_str(), platform::windows::widen(path).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    status = osError("rename", tmpPath + " " + path, GetLastError());
  }
  if (!status) {
    // After a failed write the handle is still open and would block the deletion; after a failed
    // move it is already closed and this does nothing.
    file.close();
    DeleteFileW(wideTmp.c_str());
    return status;
  }
  // The hidden attribute moves along with the file, so it is cleared under the final name. A
  // failure here is not reported, as the content is already in place.
  SetFileAttributesW(platform::windows::widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  return ok();
}

Result<std::string> readWholeFile(const std::string& path) {
  // Sharing all three kinds of access lets others write, rename or delete the file during the
  // read.
  FileHandle file(CreateFileW(platform::windows::widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return osError("open", path, GetLastError());
  std::string text;
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      return osError("read", path, GetLastError());
    }
    if (n == 0) break;
    text.append(buf, n);
  }
  return text;
}

}  // namespace tollivan
