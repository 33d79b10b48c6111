/*
 * Wraps the POSIX file calls on bare descriptors, turning errno into error results. The open
 * functions hand the descriptor to the caller, who gives it back through closeFile. Each of them
 * sets O_CLOEXEC, so programs started later do not inherit it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace tollivan::platform {

namespace {

// Must get the result of open directly, before another call can overwrite errno.
Result<int> opened(int fd, const std::string& path) {
  if (fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  return fd;
}

}  // namespace

Result<int> openForReading(const std::string& path) {
  return opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path);
}

Result<int> openForWriting(const std::string& path) {
  return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), path);
}

// Fails if the name exists, even as a dangling symbolic link. The umask still applies to the mode.
Result<int> createExclusively(const std::string& path, unsigned mode) {
  return opened(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       static_cast<mode_t>(mode)),
                path);
}

void closeFile(int fd) {
  if (fd >= 0) ::close(fd);
}

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("write: {}", std::strerror(errno)));
    }
    // A write may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

// Leaves the descriptor's own offset alone. The result may be shorter than size, and 0 means the
// offset is at or past the end.
Result<std::size_t> readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(std::strerror(errno));
  }
}

void adviseSequentialRead(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool isRegularFile(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::string descriptorPath(int fd) {
  // Opened again through /proc, the child reads a description of its own: the caller's
  // offset stays where it was.
  return fmt::format("/proc/{}/fd/{}", ::getpid(), fd);
}

Result<std::string> makeTemporaryDirectory(const std::string& pattern) {
  std::string directory = pattern;
  // mkdtemp replaces the trailing XXXXXX in place, so it works on a copy and the pattern stays
  // intact for the message.
  if (::mkdtemp(directory.data()) == nullptr) {
    return fail(fmt::format("mkdtemp {}: {}", pattern, std::strerror(errno)));
  }
  return directory;
}

void removeFile(const std::string& path) {
  ::unlink(path.c_str());
}

void removeEmptyDirectory(const std::string& path) {
  ::rmdir(path.c_str());
}

}  // namespace tollivan::platform
