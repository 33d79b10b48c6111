/*
 * Breaks a Unix time into UTC or local calendar fields through reentrant calls, so threads share
 * no static result buffer.
 */
#include "platform/calendar.h"

namespace tollivan::platform {

std::tm utcCalendar(std::time_t seconds) {
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return parts;
}

std::tm localCalendar(std::time_t seconds) {
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return parts;
}

long localUtcOffset(std::time_t seconds) {
  return localCalendar(seconds).tm_gmtoff;
}

}  // namespace tollivan::platform
