/*
 * Writes content to a new file in a fresh directory that goes away with its owner, and checks that
 * a path belongs to root with no write access for group or others. The checks apply protectedEntry
 * to the entry itself and then to each directory up to the root. PrivateCopy::make takes ownership
 * right after creating the directory, so its later error returns clean up through the destructor.
 */
#include "platform/private_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/linux/system_error.h"

namespace tollivan::platform {

namespace fs = std::filesystem;

namespace {

bool protectedEntry(const fs::path& path, bool directory) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return false;
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  // Mode 0755 passes, while 0775 keeps the group bit 0020 and fails. The sticky bit does not help:
  // 1777 fails too.
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Every prefix is checked by its own name, so the kernel's walk to `dir` passes only through
// directories that were looked at, whatever "." or ".." it holds.
bool protectedFromRoot(fs::path dir) {
  for (;; dir = dir.parent_path()) {
    if (!protectedEntry(dir, true)) return false;
    if (dir == dir.root_path()) return true;
  }
}

}  // namespace

bool ownedByRootAndProtected(const std::string& path) {
  const fs::path file(path);
  // A relative path does not name its parents up to the root, so it is refused.
  if (!file.is_absolute() || !protectedEntry(file, false)) return false;
  return protectedFromRoot(file.parent_path());
}

// A trailing "/" would make lstat follow a link in the last place, so it is dropped first.
bool directoryOwnedByRootAndProtected(const std::string& path) {
  fs::path dir(path);
  if (!dir.is_absolute()) return false;
  while (!dir.has_filename() && dir != dir.root_path()) dir = dir.parent_path();
  return protectedFromRoot(dir);
}

Result<PrivateCopy> PrivateCopy::make(const std::string& parentDir, std::string_view name,
                                      std::string_view content, unsigned mode) {
  std::string pattern = (fs::path(parentDir) / "tollivan-XXXXXX").string();
  // mkdtemp overwrites the X characters in place and needs a writable, NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return systemError("mkdtemp " + pattern);
  PrivateCopy copy(buffer.data(), (fs::path(buffer.data()) / name).string());
  const int fd = ::open(copy.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) return systemError("open " + copy.path_);
  std::size_t done = 0;
  // A write may take fewer bytes than asked, so the loop goes on from `done`. Empty content skips
  // it and leaves an empty file.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Built before the close, which could change errno.
      Error error = systemError("write " + copy.path_);
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return systemError("close " + copy.path_);
  return copy;
}

PrivateCopy::PrivateCopy(PrivateCopy&& other) noexcept
    : dir_(std::move(other.dir_)), path_(std::move(other.path_)) {
  // A moved-from string has no guaranteed value; an empty dir_ is what keeps the old object from
  // removing the directory.
  other.dir_.clear();
  other.path_.clear();
}

PrivateCopy::~PrivateCopy() {
  if (dir_.empty()) return;
  // With an error code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace tollivan::platform
