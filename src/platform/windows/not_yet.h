#pragma once

#include "common/error.h"

namespace tollivan::platform::windows {

// What a facility the Windows build does not have yet answers.
inline Error notAvailableYet(std::string_view what) {
  return fail(std::string(what) + ": not available on Windows yet");
}

}  // namespace tollivan::platform::windows
