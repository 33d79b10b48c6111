/*
 * Turns a file's text into a user id, or into a refusal that says which check failed. The
 * directory is checked first, then the file opened through its descriptor, and the text is parsed
 * last. Because open descriptors are checked, a path renamed meanwhile cannot swap the object.
 */
#include "install_update/owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <string_view>

#include "platform/linux/unique_fd.h"

namespace tollivan::install_update {

namespace {

using platform::UniqueFd;

bool guardedByRoot(int fd, bool directory) {
  // Mask 022 is the write bits of group and others: 0644 passes, 0664 does not.
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_uid == 0 && (st.st_mode & 022) == 0 &&
         (directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
}

}  // namespace

Step<uid_t> recordedOwner(const std::string& ownerFile) {
  const std::filesystem::path file(ownerFile);
  const std::string unrecorded = "no owner of this PC is recorded in " + ownerFile;
  UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return refuse(unrecorded);
  if (!guardedByRoot(dir.get(), true))
    return refuse(file.parent_path().string() + " is not root's to change alone");
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then refuses.
  UniqueFd fd(::openat(dir.get(), file.filename().c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return refuse(unrecorded);
  if (!guardedByRoot(fd.get(), false)) return refuse(ownerFile + " is not root's to change alone");
  char buffer[64];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  std::string_view text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With a 32-bit uid_t, 4294967296 would narrow to 0, root's id, so the two values must match.
  const auto uid = static_cast<uid_t>(value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || uid != value ||
      uid == static_cast<uid_t>(-1))
    return refuse(ownerFile + " does not hold a user id");
  return uid;
}

}  // namespace tollivan::install_update
