#include "platform/file_head.h"

namespace tollivan::platform {

// NTFS cannot cut the start of a file in place: the follower copies and empties it instead.
Result<std::uint64_t> moveFileHead(const std::string&, const std::string&, std::uint64_t) {
  return fail("a file's start cannot be cut in place on Windows");
}

}  // namespace tollivan::platform
