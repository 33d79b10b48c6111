#include "platform/private_copy.h"
#include "platform/windows/not_yet.h"

namespace tollivan::platform {

// Windows has no root: no file is one that only root may have written, so none is run or
// trusted as such.
bool ownedByRootAndProtected(const std::string&) {
  return false;
}

bool directoryOwnedByRootAndProtected(const std::string&) {
  return false;
}

Result<PrivateCopy> PrivateCopy::make(const std::string&, std::string_view, std::string_view,
                                      unsigned) {
  return windows::notAvailableYet("a private copy of a script");
}

PrivateCopy::PrivateCopy(PrivateCopy&& other) noexcept
    : dir_(std::move(other.dir_)), path_(std::move(other.path_)) {
  other.dir_.clear();
  other.path_.clear();
}

PrivateCopy::~PrivateCopy() = default;

}  // namespace tollivan::platform
