#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "common/error.h"

namespace tollivan::platform {

// A failed system call's error: what was tried and errno's text.
inline Error systemError(const std::string& what) {
  return Error(what + ": " + std::strerror(errno));
}

}  // namespace tollivan::platform
