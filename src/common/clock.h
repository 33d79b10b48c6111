#pragma once

#include <chrono>
#include <functional>

namespace tollivan {

using WallTime = std::chrono::system_clock::time_point;
// The wall clock, replaceable so that tests can set the time of day.
using WallClock = std::function<WallTime()>;

inline WallClock systemWallClock() {
  return [] { return std::chrono::system_clock::now(); };
}

}  // namespace tollivan
