/*
 * Opens, reads and writes files through C runtime descriptors, and goes to the Windows handle
 * beneath a descriptor for positioned reads, the file's type and its path. A descriptor handed out
 * by an open function stays open until closeFile. Runtime failures are worded from errno, those of
 * Windows calls from GetLastError, and the two removals report nothing.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/file_io.h"
#include "platform/windows/wide_text.h"

// The C library's descriptors, which Windows' C runtime keeps over its file handles.
namespace tollivan::platform {

namespace {

Result<int> opened(int fd, const std::string& path) {
  if (fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  return fd;
}

}  // namespace

Result<int> openForReading(const std::string& path) {
  // Without _O_BINARY the runtime would turn CR LF into LF and stop at a Ctrl-Z; _O_NOINHERIT
  // keeps the file from being held open by child processes.
  return opened(_wopen(windows::widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT), path);
}

// An existing file is emptied by the open itself, before anything is written; the permission bits
// count only for a file that is created.
Result<int> openForWriting(const std::string& path) {
  return opened(
      _wopen(windows::widen(path).c_str(),
             _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE),
      path);
}

Result<int> createExclusively(const std::string& path, unsigned) {
  // _O_EXCL fails on anything already there, a link included.
  return opened(
      _wopen(windows::widen(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
             _S_IREAD | _S_IWRITE),
      path);
}

void closeFile(int fd) {
  if (fd >= 0) _close(fd);
}

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // _write returns an int, so a chunk stays within INT_MAX; after a short write the loop sends
    // the rest.
    const unsigned chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(bytes.size());
    const int n = _write(fd, bytes.data(), chunk);
    if (n < 0) return fail(fmt::format("write: {}", std::strerror(errno)));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

Result<std::size_t> readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) return fail(std::strerror(EBADF));
  OVERLAPPED at{};
  // The offset goes in as two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const DWORD wanted = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  // A read with its own offset moves the handle's offset, unlike pread: the descriptors here
  // are only read this way, so nothing depends on it.
  if (!ReadFile(file, buffer, wanted, &read, &at)) {
    const DWORD error = GetLastError();
    // Windows reports a read starting at or past the end as an error; callers get 0 bytes instead.
    if (error == ERROR_HANDLE_EOF) return std::size_t{0};
    return fail(windows::systemErrorText(error));
  }
  return static_cast<std::size_t>(read);
}

void adviseSequentialRead(int) {}

bool isRegularFile(int fd) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK;
}

std::string descriptorPath(int fd) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) return "";
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
  // When the buffer is too small the call returns the size it needs, so a path that does not fit
  // in 259 characters gives an empty string rather than a cut one.
  if (length == 0 || length >= path.size()) return "";
  path.resize(length);
  return windows::narrow(path);
}

Result<std::string> makeTemporaryDirectory(const std::string& pattern) {
  constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (!pattern.ends_with("XXXXXX"))
    return fail(fmt::format("mkdtemp {}: invalid argument", pattern));
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
      name[i] = kLetters[device() % kLetters.size()];
    }
    if (CreateDirectoryW(windows::widen(name).c_str(), nullptr)) return name;
    // Only a taken name is worth another try. Creating the directory is itself the test for a free
    // name, so nobody can take it in between.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return fail(fmt::format("mkdtemp {}: {}", pattern, windows::systemErrorText(GetLastError())));
    }
  }
  return fail(fmt::format("mkdtemp {}: file exists", pattern));
}

void removeFile(const std::string& path) {
  DeleteFileW(windows::widen(path).c_str());
}

void removeEmptyDirectory(const std::string& path) {
  RemoveDirectoryW(windows::widen(path).c_str());
}

}  // namespace tollivan::platform
