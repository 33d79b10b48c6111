#pragma once

#include <optional>
#include <string>

namespace tollivan::platform {

// Who may change a file or directory (links followed).
struct FileAccess {
  bool ownedByUser = false;  // owned by the user the program runs as
  bool groupWritable = false;
  bool otherWritable = false;
};

// nullopt when `path` cannot be examined.
std::optional<FileAccess> fileAccess(const std::string& path);

}  // namespace tollivan::platform
