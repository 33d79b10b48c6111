#pragma once

#include <optional>
#include <string>

#include "common/error.h"

namespace tollivan::platform {

// Who may change a file or directory (links followed).
struct FileAccess {
  bool ownedByUser = false;  // owned by the user the program runs as
  bool groupWritable = false;
  bool otherWritable = false;
  // Others may remove or rename what the directory holds, their own or not: writable by
  // others without the sticky bit (Linux), others may delete its children (Windows).
  bool othersMayReplaceEntries = false;
};

// nullopt when `path` cannot be examined.
std::optional<FileAccess> fileAccess(const std::string& path);

// The first entry of the tree at `root` (root itself included) that others may write to,
// nullopt when there is none. Links below `root` are neither followed nor counted: what
// they point to is not part of the tree. A directory that cannot be read is judged by its
// own access only. Error when `root` cannot be examined.
Result<std::optional<std::string>> firstOtherWritableIn(const std::string& root);

// Closes the tree at `root`, which the user owns, to everyone else: on Linux group and others
// lose write access on every entry the user owns (links not followed, entries of other users
// left as they are); on Windows every entry keeps full control for its owner, the
// Administrators and SYSTEM only, nothing inherited from above. Changes nothing and fails
// when `root` is not the user's.
Status closeTreeToOthers(const std::string& root);

}  // namespace tollivan::platform
