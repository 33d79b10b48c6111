#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

namespace tollivan::platform {

// Moves the first bytes of a file that another process keeps appending to into `aside`
// (created or replaced, readable by this user alone), and removes them from the file without
// losing anything appended meanwhile. Only whole blocks of the file system move: the count
// moved is at most `upTo` and may be 0. Fails when the file system cannot remove the head of
// a file in place; the file is then unchanged.
Result<std::uint64_t> moveFileHead(const std::string& path, const std::string& aside,
                                   std::uint64_t upTo);

}  // namespace tollivan::platform
