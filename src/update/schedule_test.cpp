/*
 * Checks the delay, the code-point sum and the nightly target of the schedule, along with a few
 * text helpers of the updater. Expected delays are written as plain seconds where a region decides
 * and are computed through codePointSum where none does. The nightly cases run in a fixture that
 * pins the process's time zone, because the code under test reads local time.
 */
#include "update/schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "update/transfer.h"
#include "update/updater.h"

namespace tollivan::update {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Thirty minutes divide evenly by 18 into steps of 100 seconds, so an expected delay is the
// region's position times 100: 부산 is 16th and gives 1600.
constexpr Nanos kMax = minutes(30);

TEST(RegionDelay, TheFirstListedNameDecidesThenTheCodePointSum) {
  struct Case {
    const char* name;
    const char* address;
    Nanos delay;
  };
  const Case cases[] = {
      {"", "서울특별시 종로구 세종대로 1", seconds(100)},  // 서울 comes before 세종
      {"부산해운대초등학교", "", seconds(1600)},
      {"어느 학교", "세종특별자치시 한누리대로", seconds(800)},
      {"", "제주특별자치도", seconds(1700)},
      // Full province names hold none of the short names: the code-point sum decides.
      {"", "충청북도 청주시", (kMax / 10) * (codePointSum("충청북도 청주시") % 10)},
      {"", "abc", (kMax / 10) * ((97 + 98 + 99) % 10)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(delayForSchool(c.name, c.address, kMax, Nanos(0)), c.delay)
        << c.name << "|" << c.address;
  }
  // Nothing to classify: the time modulo the maximum.
  EXPECT_EQ(delayForSchool("", "", kMax, minutes(95) + seconds(7)), minutes(5) + seconds(7));
}

TEST(RegionDelay, CodePointsOfValidAndBrokenText) {
  EXPECT_EQ(codePointSum(""), 0);
  EXPECT_EQ(codePointSum("A"), 65);
  EXPECT_EQ(codePointSum("가"), 0xAC00);
  EXPECT_EQ(codePointSum("😀"), 0x1F600);
  // A stray continuation byte, a cut sequence and an overlong form each count as U+FFFD.
  EXPECT_EQ(codePointSum("\x80"), 0xFFFD);
  // A failed sequence moves on by one byte only, so the cut lead byte and the continuation byte
  // after it are counted separately.
  EXPECT_EQ(codePointSum("\xEA\xB0"), 2 * 0xFFFD);
  EXPECT_EQ(codePointSum("\xC0\x80"), 2 * 0xFFFD);
}

// Sets TZ to Seoul for each test and puts the old value back afterwards. tzset must follow each
// change so that the C library takes up the new zone.
class NightlyTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "Asia/Seoul", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", saved_.c_str(), 1);
    }
    ::tzset();
  }
  // 2026-03-05 at the given local (UTC+9) clock time.
  static WallTime at(int h, int m, int s, int ms = 0) {
    const std::time_t midnightUtc = 1772668800;  // 2026-03-05T00:00:00Z
    // Local midnight in Seoul is nine hours before midnight UTC, hence the subtraction before the
    // clock time is added.
    return std::chrono::system_clock::from_time_t(midnightUtc - 9 * 3600 + h * 3600 + m * 60 + s) +
           std::chrono::milliseconds(ms);
  }
  std::string saved_;
};

TEST_F(NightlyTarget, TodayAtOneUnlessAlreadyPast) {
  EXPECT_EQ(nextNightlyTarget(at(0, 59, 30)), at(1, 0, 0));
  EXPECT_EQ(nextNightlyTarget(at(1, 0, 0)), at(1, 0, 0));  // exactly on time: at once
  // One millisecond past the hour is enough to move the target to the next day.
  EXPECT_EQ(nextNightlyTarget(at(1, 0, 0, 1)), at(1, 0, 0) + std::chrono::hours(24));
  EXPECT_EQ(nextNightlyTarget(at(23, 30, 0)), at(1, 0, 0) + std::chrono::hours(24));
}

TEST_F(NightlyTarget, TheProcessLogStampsLocalDateAndTime) {
  EXPECT_EQ(processLogPrefix(at(1, 17, 40, 900)), "2026/03/05 01:17:40 ");
}

TEST(UpdaterTexts, VersionsFileNamesAndChecksumFields) {
  for (const char* good : {"v1.0.15", "1.2.3-beta_1+build"})
    EXPECT_TRUE(isSafeVersionText(good)) << good;
  for (const char* bad : {"v1/0", "v1 0", "v1'0", "v1\"0", "..\\x", "v1;rm", "버전"}) {
    EXPECT_FALSE(isSafeVersionText(bad)) << bad;
  }

  // An empty `first` means that the text holds no field at all.
  struct Field {
    const char* text;
    std::optional<std::string> first;
  };
  const Field fields[] = {
      {"ABCDEF  narveli_server_setup_v1.deb\n", "ABCDEF"},
      {"abcdef\n", "abcdef"},
      {"\t \n abc def", "abc"},
      {"", std::nullopt},
      {" \r\n\t", std::nullopt},
  };
  for (const Field& f : fields) EXPECT_EQ(firstField(f.text), f.first) << f.text;
}

}  // namespace
}  // namespace tollivan::update
