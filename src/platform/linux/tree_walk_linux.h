#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "common/error.h"

namespace tollivan::platform {

// One entry as a walk meets it: its path (for messages), a descriptor of the entry itself
// (O_PATH, so opening it has no effect on a device or a pipe) and what fstat says of it.
struct WalkEntry {
  const std::string& path;
  int fd;
  const struct stat& info;
};

// Visits `root` (a link there is followed: the user chose that folder) and everything under
// it, root first. Below it every entry is opened relative to its directory with O_NOFOLLOW
// and judged on its descriptor, so a name swapped meanwhile for a link cannot lead the walk
// or a change made through the descriptor anywhere else; links are skipped. A directory
// that cannot be opened for reading is visited but not entered. `visit` answers false to end
// the walk. Error when `root` cannot be opened.
Status walkTree(const std::string& root, const std::function<bool(const WalkEntry&)>& visit);

}  // namespace tollivan::platform
