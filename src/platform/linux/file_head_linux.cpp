#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_head.h"
#include "platform/linux/system_error.h"
#include "platform/linux/unique_fd.h"

namespace tollivan::platform {

namespace {

// Copies the first `count` bytes of `from` into `to`.
Status copyHead(int from, int to, std::uint64_t count) {
  char buffer[64 * 1024];
  std::uint64_t done = 0;
  while (done < count) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, count - done));
    const ssize_t got = ::pread(from, buffer, want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return systemError("read");
    for (ssize_t written = 0; written < got;) {
      const ssize_t n = ::write(to, buffer + written, static_cast<std::size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return systemError("write");
      written += n;
    }
    done += static_cast<std::uint64_t>(got);
  }
  return ok();
}

}  // namespace

Result<std::uint64_t> moveFileHead(const std::string& path, const std::string& aside,
                                   std::uint64_t upTo) {
  UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) return systemError(path);
  struct stat info {};
  struct statfs volume {};
  if (::fstat(file.get(), &info) != 0 || ::fstatfs(file.get(), &volume) != 0) {
    return systemError(path);
  }
  const auto block = static_cast<std::uint64_t>(volume.f_bsize);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The removed range must end before the file does.
  std::uint64_t count = std::min(upTo, size > 0 ? size - 1 : 0);
  count -= count % block;
  if (count == 0) return std::uint64_t{0};

  UniqueFd copy(::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!copy.valid()) return systemError(aside);
  // An older copy may have been readable by others; server output can hold personal data.
  if (::fchmod(copy.get(), 0600) != 0) return systemError(aside);
  if (Status copied = copyHead(file.get(), copy.get(), count); !copied) {
    return Error::wrap(aside, copied.error());
  }
  // The kernel shifts the rest of the file down under the same lock that appends take, so a
  // write that races with this lands whole after what was there.
  if (::fallocate(file.get(), FALLOC_FL_COLLAPSE_RANGE, 0, static_cast<off_t>(count)) != 0) {
    return systemError(path);
  }
  return count;
}

}  // namespace tollivan::platform
