/*
 * Pins how version texts are read into three numbers and compared. Most expectations in the table
 * rest on the current version checked first, so raising that version means going through the
 * newerThanCurrent column again.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include <limits>

namespace tollivan {
namespace {

TEST(Version, CurrentVersionAndUserAgent) {
  EXPECT_EQ(kCurrentVersion, "v1.0.14");
  EXPECT_EQ(kUserAgent, "narveli-tollivan/v1.0.14");
}

// One text, the numbers it must give, and whether those are newer than kCurrentVersion.
struct SemverCase {
  const char* text;
  Semver parsed;
  bool newerThanCurrent;
};

TEST(Semver, ParsesAndComparesWithTheCurrentVersion) {
  // Unreadable parts count as 0: "v1.0.14-beta" becomes 1.0.0 and so is older than 1.0.14, and
  // "V9.0.0" loses its major number because only a lower-case "v" is dropped.
  const SemverCase cases[] = {
      {"v1.0.15", {1, 0, 15}, true},    {"v1.0.14", {1, 0, 14}, false},
      {"1.0.14", {1, 0, 14}, false},    {"v1.1", {1, 1, 0}, true},
      {"v2", {2, 0, 0}, true},          {"v1.0.14-beta", {1, 0, 0}, false},
      {"v1.0.14.9", {1, 0, 14}, false}, {"V9.0.0", {0, 0, 0}, false},
      {"", {0, 0, 0}, false},           {"v1.0.9", {1, 0, 9}, false},
      {"vv1.2.3", {0, 2, 3}, false},    {"v+1.-2.+3", {1, -2, 3}, false},
      {"v1. 2.3", {1, 0, 3}, false},    {"v1.+.-", {1, 0, 0}, false},
      {"v1.0.014", {1, 0, 14}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSemver(c.text), c.parsed) << '"' << c.text << '"';
    EXPECT_EQ(semverIsNewer(c.text, kCurrentVersion), c.newerThanCurrent) << '"' << c.text << '"';
  }
}

TEST(Semver, OutOfRangeNumbersStopAtTheLimits) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(parseSemver("v99999999999999999999.-99999999999999999999.9223372036854775807"),
            (Semver{kMax, kMin, kMax}));
  EXPECT_EQ(parseSemver("-9223372036854775808.+9223372036854775808"), (Semver{kMin, kMax, 0}));
  // The candidate is clamped to 9223372036854775807, one more than the current major number. In
  // the next line both sides are equal after clamping, so neither is newer.
  EXPECT_TRUE(semverIsNewer("v99999999999999999999", "v9223372036854775806"));
  EXPECT_FALSE(semverIsNewer("v99999999999999999999", "v9223372036854775807"));
}

TEST(Semver, ComparesMajorThenMinorThenPatch) {
  EXPECT_TRUE(semverIsNewer("v2.0.0", "v1.9.9"));
  EXPECT_FALSE(semverIsNewer("v1.9.9", "v2.0.0"));
  // As text "10" sorts before "9"; as numbers 10 is greater, and the patch of 99 no longer
  // matters.
  EXPECT_TRUE(semverIsNewer("v1.10.0", "v1.9.99"));
  EXPECT_FALSE(semverIsNewer("v1.0.0", "v1.0.0"));
}

}  // namespace
}  // namespace tollivan
