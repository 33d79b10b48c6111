/*
 * Checks exact texts for fixed offsets, and only the shape of the text for the machine's own zone,
 * which the test cannot know.
 */
#include "common/local_time.h"

#include <gtest/gtest.h>

namespace tollivan {
namespace {

TEST(LocalTime, Rfc3339WithOffset) {
  // 2026-03-05T05:07:09.750Z: the fraction is dropped, never rounded up.
  const WallTime t =
      std::chrono::system_clock::from_time_t(1772687229) + std::chrono::milliseconds(750);
  struct Case {
    long offset;
    const char* text;
  };
  // The half-hour case takes 05:07:09 back to 01:37:09; six hours back crosses midnight, so the
  // date must change as well.
  const Case cases[] = {
      {0, "2026-03-05T05:07:09Z"},
      {9 * 3600, "2026-03-05T14:07:09+09:00"},
      {-(3 * 3600 + 30 * 60), "2026-03-05T01:37:09-03:30"},
      {-6 * 3600, "2026-03-04T23:07:09-06:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339(t, c.offset), c.text) << c.offset;
}

TEST(LocalTime, LocalFormHasAnOffsetOrZ) {
  const std::string text = rfc3339Local(std::chrono::system_clock::now());
  // Date and time take 19 characters, so the shortest valid text has 20, and a numeric offset puts
  // its sign at index 19.
  ASSERT_GE(text.size(), 20u);
  EXPECT_TRUE(text.ends_with("Z") || text[19] == '+' || text[19] == '-') << text;
}

}  // namespace
}  // namespace tollivan
