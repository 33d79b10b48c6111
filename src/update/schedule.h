#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/clock.h"

namespace tollivan::update {

using Nanos = std::chrono::nanoseconds;

// The regional delay for a school: the first region name of the table found anywhere in
// `address` (or in `name` when the address is empty) gives its position times max/18; a text
// naming no region gives (sum of its code points % 10) times max/10; no text at all gives
// nowSinceEpoch % max. `max` must be positive.
Nanos delayForSchool(std::string_view name, std::string_view address, Nanos max,
                     Nanos nowSinceEpoch);

// Sum of the text's Unicode code points; an invalid UTF-8 byte counts as U+FFFD.
std::int64_t codePointSum(std::string_view text);

// The next nightly check: today's 01:00:00.000 local time, or a day later when `now` is
// already past it. Exactly 01:00:00.000 is not past it: the check runs at once.
WallTime nextNightlyTarget(WallTime now);

// The school's name and address from the local database with the backend's .env settings;
// both empty when they cannot be read.
struct SchoolPlace {
  std::string name;
  std::string address;
};
SchoolPlace getSchoolInfoFromDB(const std::string& backendDir);

}  // namespace tollivan::update
