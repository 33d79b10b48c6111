// Versions read from the update manifest: any text gives three numbers, the numbers read
// back from their own printing, and "newer than" is a strict order.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "update/version.h"

using tollivan::parseSemver;
using tollivan::semverIsNewer;
using tollivan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Two versions: the input split at its first line feed.
  const std::size_t cut = input.find('\n');
  const std::string_view a = input.substr(0, cut);
  const std::string_view b = cut == std::string_view::npos ? "" : input.substr(cut + 1);

  const auto parsed = parseSemver(a);
  const std::string printed = fmt::format("v{}.{}.{}", parsed.major, parsed.minor, parsed.patch);
  check(parseSemver(printed) == parsed, "a printed version reads back the same");
  if (!a.starts_with('v')) check(parseSemver("v" + std::string(a)) == parsed, "one v is dropped");

  check(!semverIsNewer(a, a), "no version is newer than itself");
  check(!(semverIsNewer(a, b) && semverIsNewer(b, a)), "newer is antisymmetric");
  check(semverIsNewer(a, b) == (parseSemver(a) > parseSemver(b)), "newer compares numbers");
  return 0;
}
