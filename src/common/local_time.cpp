/*
 * Formats a moment as RFC 3339 text, either with a given offset or with the one the machine's zone
 * has at that moment.
 */
#include "common/local_time.h"

#include <fmt/format.h>

#include <ctime>

#include "platform/calendar.h"

namespace tollivan {

std::string rfc3339(WallTime time, long offsetSeconds) {
  // Adding the offset first and then splitting the sum as UTC yields the clock reading at that
  // offset, with date changes handled by the calendar.
  const std::time_t shifted = std::chrono::system_clock::to_time_t(time) + offsetSeconds;
  const std::tm parts = platform::utcCalendar(shifted);
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  if (offsetSeconds == 0) return text + "Z";
  const char sign = offsetSeconds < 0 ? '-' : '+';
  // The sign is split off so that the divisions work on a positive number: -12600 gives '-', 12600
  // / 3600 = 3 and 1800 / 60 = 30, hence "-03:30".
  const long magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  return text + fmt::format("{}{:02}:{:02}", sign, magnitude / 3600, (magnitude % 3600) / 60);
}

std::string rfc3339Local(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  // The offset is asked for the given time, not for now, since daylight saving can make the two
  // differ.
  return rfc3339(time, platform::localUtcOffset(seconds));
}

}  // namespace tollivan
