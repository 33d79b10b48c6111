#pragma once

#include <filesystem>

#include "app/app.h"

namespace tollivan::testing_support {

// The places of a program that a test makes: its settings and state beneath the test's own
// directory, so that the user's lock and settings never reach the test, nor the test's them.
inline App::Places placesIn(const std::filesystem::path& dir) {
  return {.configDir = (dir / "config").string(), .stateDir = (dir / "state").string()};
}

}  // namespace tollivan::testing_support
