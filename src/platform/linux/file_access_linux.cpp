/*
 * Tells who besides the owner may write to a path, and takes write access away from group and
 * others across a tree. Both tree functions give walkTree a callback that keeps its first hit in a
 * captured optional and returns false from then on.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_access.h"
#include "platform/linux/tree_walk_linux.h"

namespace tollivan::platform {

std::optional<FileAccess> fileAccess(const std::string& path) {
  struct stat info {};
  // Symbolic links are followed, so the answer describes the target. Any failure of stat gives
  // nullopt, not only a missing file.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const bool otherWritable = (info.st_mode & S_IWOTH) != 0;
  return FileAccess{
      .ownedByUser = info.st_uid == ::geteuid(),
      .groupWritable = (info.st_mode & S_IWGRP) != 0,
      .otherWritable = otherWritable,
      .othersMayReplaceEntries = otherWritable && (info.st_mode & S_ISVTX) == 0,
  };
}

Result<std::optional<std::string>> firstOtherWritableIn(const std::string& root) {
  std::optional<std::string> found;
  Status walked = walkTree(root, [&found](const WalkEntry& entry) {
    if ((entry.info.st_mode & S_IWOTH) != 0) found = entry.path;
    return !found;
  });
  if (!walked) return walked.error();
  return found;
}

Status closeTreeToOthers(const std::string& root) {
  const auto top = fileAccess(root);
  if (!top || !top->ownedByUser) return fail("the tree is not the user's: " + root);
  std::optional<std::string> refused;
  Status walked = walkTree(root, [&refused](const WalkEntry& entry) {
    // The mask keeps the setuid, setgid and sticky bits, so chmod writes them back: 02775 becomes
    // 02755.
    const mode_t mode = entry.info.st_mode & 07777;
    // Entries of another owner are passed over without an error.
    if (entry.info.st_uid != ::geteuid() || (mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    // A descriptor opened with O_PATH cannot be fchmod-ed; its /proc name is the very
    // entry it was opened on, whatever its path names now.
    const std::string self = "/proc/self/fd/" + std::to_string(entry.fd);
    if (::chmod(self.c_str(), mode & ~(S_IWGRP | S_IWOTH)) != 0) refused = entry.path;
    return !refused;
  });
  if (!walked) return walked;
  if (refused) return fail("cannot change the access of " + *refused);
  return ok();
}

}  // namespace tollivan::platform
