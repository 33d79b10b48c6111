#pragma once

#include <ctime>

// The C library's broken-down times, in the thread-safe form each OS has.
namespace tollivan::platform {

std::tm utcCalendar(std::time_t seconds);
std::tm localCalendar(std::time_t seconds);
// The machine's local offset east of UTC at that moment, in seconds (summer time included).
long localUtcOffset(std::time_t seconds);

}  // namespace tollivan::platform
