/*
 * Makes a locked file stand for the running instance: whoever gets the lock keeps it until the
 * returned object is destroyed, and others get null at once.
 */
#include <windows.h>

#include "platform/instance_lock.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

// The handle's lock goes with the handle, also when the process ends in any way.
class FileRangeLock final : public InstanceLock {
 public:
  explicit FileRangeLock(HANDLE file) : file_(file) {}
  ~FileRangeLock() override { CloseHandle(file_); }

 private:
  HANDLE file_;
};

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const std::string& path) {
  // Sharing both ways lets a second instance open the file too, so the lock alone decides. A file
  // left from an earlier run is opened as it is.
  const HANDLE file = CreateFileW(windows::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  OVERLAPPED whole{};
  // One byte at offset 0 is enough, and a range past the end of an empty file can be locked too.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<FileRangeLock>(file);
}

}  // namespace tollivan::platform
