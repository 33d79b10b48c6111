#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "common/program_version.h"

namespace tollivan {

// A version's three numbers; ordered major, then minor, then patch.
struct Semver {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  friend auto operator<=>(const Semver&, const Semver&) = default;
};

// Reads "v1.2.3": one leading lower-case "v" is dropped; each of the first three
// dot-separated parts is a decimal integer with an optional sign, clamped to the int64
// range; a part that is missing or not such an integer ("14-beta", "", "x") reads 0.
// Parts after the third are ignored.
Semver parseSemver(std::string_view text);

// Whether `candidate` is strictly newer than `current`, comparing the numbers, not the text.
bool semverIsNewer(std::string_view candidate, std::string_view current);

}  // namespace tollivan
