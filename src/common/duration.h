#pragma once

#include <chrono>
#include <string>

namespace tollivan {

// A signed span of time as text, largest unit first, in the form Go's time.Duration
// prints: "0s", "45s", "5m0s", "26h3m9s", "12m3.5s"; below one second a single smaller
// unit with a fraction: "1.5ms", "2µs", "3ns". Negative spans start with "-".
std::string formatDuration(std::chrono::nanoseconds span);

// The uptime as the page shows it: rounded to the nearest whole second (halves away
// from zero, so 59.5 s reads "1m0s"), then written by formatDuration.
std::string formatUptime(std::chrono::nanoseconds elapsed);

}  // namespace tollivan
