#include "platform/file_access.h"

namespace tollivan::platform {

// Who may change a folder is in its access control list, which is not read yet: nothing can
// be said, and what asks treats the folder as one it cannot examine.
std::optional<FileAccess> fileAccess(const std::string&) {
  return std::nullopt;
}

}  // namespace tollivan::platform
