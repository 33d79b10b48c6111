#pragma once

#include <string>

#include "common/clock.h"

namespace tollivan {

// RFC 3339 to the whole second with the given offset east of UTC: "2026-03-05T14:07:09+09:00",
// or "...Z" for offset zero.
std::string rfc3339(WallTime time, long offsetSeconds);

// The same in the machine's local time zone at that moment.
std::string rfc3339Local(WallTime time);

}  // namespace tollivan
