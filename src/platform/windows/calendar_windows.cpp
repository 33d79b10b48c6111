#include <time.h>

#include "platform/calendar.h"

namespace tollivan::platform {

std::tm utcCalendar(std::time_t seconds) {
  std::tm parts{};
  gmtime_s(&parts, &seconds);
  return parts;
}

std::tm localCalendar(std::time_t seconds) {
  std::tm parts{};
  localtime_s(&parts, &seconds);
  return parts;
}

// Windows' calendar has no offset field: the local wall time read as if it were UTC, less
// the moment itself.
long localUtcOffset(std::time_t seconds) {
  std::tm local = localCalendar(seconds);
  return static_cast<long>(_mkgmtime(&local) - seconds);
}

}  // namespace tollivan::platform
