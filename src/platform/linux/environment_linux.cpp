/*
 * Reads and changes the process environment under one mutex, so that a read here never overlaps a
 * change made here.
 */
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/environment.h"
#include "platform/linux/environment_lock.h"

namespace tollivan::platform {

std::mutex& environmentLock() {
  static std::mutex lock;
  return lock;
}

std::string getEnv(const std::string& name) {
  std::lock_guard guard(environmentLock());
  const char* value = std::getenv(name.c_str());
  // Copied into a string while the lock is still held, since a later setenv may invalidate the
  // pointer. An unset variable reads the same as an empty one.
  return value ? value : "";
}

void setEnv(const std::string& name, const std::string& value) {
  std::lock_guard guard(environmentLock());
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnv(const std::string& name) {
  std::lock_guard guard(environmentLock());
  ::unsetenv(name.c_str());
}

std::string temporaryDirectory() {
  std::string dir = getEnv("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  return ec ? dir : absolute.string();
}

}  // namespace tollivan::platform
