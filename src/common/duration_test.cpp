/*
 * Compares durations with their expected text, first rounded to seconds as uptime, then in full
 * precision, and last at the limits of the 64-bit nanosecond count.
 */
#include "common/duration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace tollivan {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

struct DurationCase {
  nanoseconds span;
  const char* text;
};

TEST(Duration, UptimeReadsWholeHoursMinutesAndSeconds) {
  // The 500 ms and 499 ms cases sit on either side of the rounding point, and the first also
  // carries from seconds into minutes.
  const DurationCase cases[] = {
      {0s, "0s"},
      {45s, "45s"},
      {5min, "5m0s"},
      {12min + 7s, "12m7s"},
      {59s + 500ms, "1m0s"},
      {59s + 499ms, "59s"},
      {3600s, "1h0m0s"},
      {26h + 3min + 9s, "26h3m9s"},
      {12min + 7s + 200ms, "12m7s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatUptime(c.span), c.text) << c.span.count() << "ns";
  }
}

TEST(Duration, GeneralFormKeepsFractionsAndSmallUnits) {
  const DurationCase cases[] = {
      {100s, "1m40s"},       {27min, "27m0s"}, {12min + 3s + 500ms, "12m3.5s"}, {1500us, "1.5ms"},
      {2us, "2µs"},          {3ns, "3ns"},     {1s + 1ns, "1.000000001s"},      {-(90s), "-1m30s"},
      {-(1500us), "-1.5ms"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDuration(c.span), c.text) << c.span.count() << "ns";
  }
}

TEST(Duration, ExtremesDoNotOverflow) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(formatDuration(nanoseconds(kMax)), "2562047h47m16.854775807s");
  // The lowest count has a magnitude one above the highest, so it cannot be negated as a signed
  // number.
  EXPECT_EQ(formatDuration(nanoseconds(kMin)), "-2562047h47m16.854775808s");
  // The fraction .854775807 would round up, but the next whole second is out of range, so the
  // result is clamped to the maximum and keeps its fraction.
  EXPECT_EQ(formatUptime(nanoseconds(kMax)), "2562047h47m16.854775807s");
  EXPECT_EQ(formatUptime(-1500ms), "-2s");
}

}  // namespace
}  // namespace tollivan
