#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tollivan {

namespace {

// "<op> <path>: <reason>", the reason in lower case as in the backend's own logs.
Error osError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return fail(std::string(op) + " " + std::string(path) + ": " + reason);
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int closeDescriptor(int fd) {
  // Linux releases the descriptor even when close reports EINTR; retrying could close
  // a descriptor another thread has just been given.
  const int rc = ::close(fd);
  return rc == 0 || errno == EINTR ? 0 : -1;
}

Status writeAll(int fd, const std::string& tmpPath, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", tmpPath, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

// Fills, syncs and closes the already created temporary file; closes it on failure too.
Status fillTemporary(int fd, const std::string& tmpPath, std::string_view content, unsigned mode) {
  Status status = ok();
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    status = osError("chmod", tmpPath, errno);
  } else {
    status = writeAll(fd, tmpPath, content);
    if (status && ::fsync(fd) != 0) status = osError("sync", tmpPath, errno);
  }
  const int closeErr = closeDescriptor(fd) == 0 ? 0 : errno;
  if (status && closeErr != 0) status = osError("close", tmpPath, closeErr);
  return status;
}

Status syncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osError("open", dir, errno);
  Status status = ok();
  // Some file systems cannot sync a directory (EINVAL); their renames are as durable as
  // they get, so that is no failure of ours.
  if (::fsync(fd) != 0 && errno != EINVAL) status = osError("sync", dir, errno);
  closeDescriptor(fd);
  return status;
}

}  // namespace

Status writeFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
  const std::string dir = directoryOf(path);
  // A hidden name beside the target: same file system, so the rename is atomic.
  const std::string base = baseOf(path);
  std::string pattern = dir + (base.starts_with('.') ? "/" : "/.") + base + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp creates the file with O_CREAT | O_EXCL, so an existing file is never reused.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return osError("open", pattern, errno);
  const std::string tmpPath(name.data());

  Status status = fillTemporary(fd, tmpPath, content, mode);
  if (status && ::rename(tmpPath.c_str(), path.c_str()) != 0) {
    status = osError("rename", tmpPath + " " + path, errno);
  }
  if (!status) {
    ::unlink(tmpPath.c_str());
    return status;
  }
  return syncDirectory(dir);
}

Result<std::string> readWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      closeDescriptor(fd);
      return osError("read", path, err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  closeDescriptor(fd);
  return text;
}

}  // namespace tollivan
