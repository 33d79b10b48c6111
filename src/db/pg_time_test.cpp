/*
 * Runs one table of delivered times through both conversions, readable and unreadable ones alike.
 */
#include "db/pg_time.h"

#include <gtest/gtest.h>

namespace tollivan::db {
namespace {

// nullopt in an expected field means the text must be refused.
struct TimeCase {
  std::string_view delivered;
  std::optional<std::string> rfc3339;
  std::optional<std::string> shortForm;
};

TEST(PgTime, KeepsTheDeliveredClockAndWritesTheOffsetOrZ) {
  // The +08:27:52 row shows the offset's seconds being cut, not rounded: +08:27 remains. A
  // five-digit year passes unchanged. Among the refused texts, "-infinity" has no space to split
  // at, the BC date fails on its offset, and "09.+09" has a point without digits.
  const TimeCase cases[] = {
      {"2024-03-05 14:07:09+09", "2024-03-05T14:07:09+09:00", "2024-03-05T14:07:09Z"},
      {"2024-03-05 14:07:09.987654+09", "2024-03-05T14:07:09+09:00", "2024-03-05T14:07:09Z"},
      {"2024-03-05 14:07:09+00", "2024-03-05T14:07:09Z", "2024-03-05T14:07:09Z"},
      {"2024-03-05 14:07:09-03:30", "2024-03-05T14:07:09-03:30", "2024-03-05T14:07:09Z"},
      {"1900-01-01 00:00:00+08:27:52", "1900-01-01T00:00:00+08:27", "1900-01-01T00:00:00Z"},
      {"2024-03-05 14:07:09", "2024-03-05T14:07:09Z", "2024-03-05T14:07:09Z"},
      {"12024-03-05 14:07:09+09", "12024-03-05T14:07:09+09:00", "12024-03-05T14:07:09Z"},
      {"infinity", std::nullopt, std::nullopt},
      {"-infinity", std::nullopt, std::nullopt},
      {"0044-03-15 12:00:00+00 BC", std::nullopt, std::nullopt},
      {"03/05/2024 14:07:09 KST", std::nullopt, std::nullopt},
      {"2024-03-05 14:07:09.+09", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(rfc3339FromPg(c.delivered), c.rfc3339) << c.delivered;
    EXPECT_EQ(shortTimeFromPg(c.delivered), c.shortForm) << c.delivered;
  }
}

}  // namespace
}  // namespace tollivan::db
