#include "common/duration.h"

#include <cstdint>
#include <limits>

namespace tollivan {

namespace {

// Takes the lowest `digits` decimal digits off `value` and returns them as ".ddd" without
// trailing zeros, or "" when they are all zero.
std::string takeFraction(std::uint64_t& value, int digits) {
  std::string reversed;
  bool significant = false;
  for (int i = 0; i < digits; ++i) {
    const auto digit = static_cast<char>('0' + value % 10);
    significant = significant || digit != '0';
    if (significant) reversed.push_back(digit);
    value /= 10;
  }
  if (!significant) return "";
  return "." + std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds span) {
  const std::int64_t count = span.count();
  // Unsigned so that the most negative count has a magnitude too.
  std::uint64_t magnitude = count < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(count)
                                      : static_cast<std::uint64_t>(count);
  const std::string sign = count < 0 ? "-" : "";

  if (magnitude == 0) return "0s";
  if (magnitude < 1'000'000'000) {
    int digits = 6;
    const char* unit = "ms";
    if (magnitude < 1'000) {
      digits = 0;
      unit = "ns";
    } else if (magnitude < 1'000'000) {
      digits = 3;
      unit = "µs";
    }
    const std::string fraction = takeFraction(magnitude, digits);
    return sign + std::to_string(magnitude) + fraction + unit;
  }

  const std::string fraction = takeFraction(magnitude, 9);
  std::string text = std::to_string(magnitude % 60) + fraction + "s";
  const std::uint64_t minutes = magnitude / 60;
  if (minutes > 0) {
    text = std::to_string(minutes % 60) + "m" + text;
    const std::uint64_t hours = minutes / 60;
    if (hours > 0) text = std::to_string(hours) + "h" + text;
  }
  return sign + text;
}

std::string formatUptime(std::chrono::nanoseconds elapsed) {
  using Limits = std::numeric_limits<std::int64_t>;
  constexpr std::int64_t kSecond = 1'000'000'000;
  const std::int64_t count = elapsed.count();
  const std::int64_t rest = count % kSecond;  // same sign as count
  const std::int64_t magnitude = rest < 0 ? -rest : rest;
  std::int64_t rounded = count - rest;
  if (2 * magnitude >= kSecond) {
    // Away from zero, clamped where the step would leave the range.
    if (count >= 0) {
      rounded = rounded <= Limits::max() - kSecond ? rounded + kSecond : Limits::max();
    } else {
      rounded = rounded >= Limits::min() + kSecond ? rounded - kSecond : Limits::min();
    }
  }
  return formatDuration(std::chrono::nanoseconds(rounded));
}

}  // namespace tollivan
