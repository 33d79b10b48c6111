#include "update/version.h"

#include <charconv>
#include <limits>

namespace tollivan {

namespace {

// One version part: an optional sign and at least one decimal digit, nothing else.
// Out-of-range values stop at the nearest int64 limit instead of reading as 0.
std::int64_t parsePart(std::string_view part) {
  const bool negative = !part.empty() && part.front() == '-';
  std::string_view digits = part;
  if (!part.empty() && (part.front() == '+' || part.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;

  // from_chars takes a leading "-" but not "+", and the minus keeps INT64_MIN readable.
  const std::string_view number = negative ? part : digits;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  }
  return value;
}

}  // namespace

Semver parseSemver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  std::int64_t parts[3] = {0, 0, 0};
  for (auto& part : parts) {
    const std::size_t dot = text.find('.');
    part = parsePart(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

bool semverIsNewer(std::string_view candidate, std::string_view current) {
  return parseSemver(candidate) > parseSemver(current);
}

}  // namespace tollivan
