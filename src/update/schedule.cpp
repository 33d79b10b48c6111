/*
 * Spreads update checks over schools and picks the nightly moment for them. getSchoolInfoFromDB
 * supplies a name and an address, and delayForSchool turns these into a fraction of a maximum
 * delay, by region name first, by code-point sum next and by the clock when both texts are empty.
 * A database that cannot be read therefore still gives a delay. nextNightlyTarget works from local
 * calendar time and shares no state with the rest.
 */
#include "update/schedule.h"

#include <array>
#include <ctime>

#include "common/env_settings.h"
#include "db/connection.h"
#include "platform/calendar.h"

namespace tollivan::update {
namespace {

// Order decides both the delay and which name wins: "경기도 광주시" holds 경기 and 광주, and gets position 2
// because 경기 is listed earlier. Reordering or inserting names shifts the delays.
constexpr std::array<std::string_view, 17> kRegions = {
    "서울", "경기", "인천", "강원", "충북", "충남", "대전", "세종", "전북",
    "전남", "광주", "경북", "경남", "대구", "울산", "부산", "제주"};

// Decodes one UTF-8 sequence at `i`; an invalid one is U+FFFD and one byte long.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t length = 0;
  std::uint32_t cp = 0;
  std::uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + length > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: EA B0 80 goes 0xA, 0x2B0, 0xAC00, which is 가.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not code points.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

}  // namespace

std::int64_t codePointSum(std::string_view text) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < text.size();) sum += nextCodePoint(text, i);
  return sum;
}

Nanos delayForSchool(std::string_view name, std::string_view address, Nanos max,
                     Nanos nowSinceEpoch) {
  const std::string_view text = address.empty() ? name : address;
  if (text.empty()) return Nanos(nowSinceEpoch.count() % max.count());
  const Nanos step(max.count() / static_cast<std::int64_t>(kRegions.size() + 1));
  for (std::size_t i = 0; i < kRegions.size(); ++i) {
    if (text.find(kRegions[i]) != std::string_view::npos)
      return step * static_cast<std::int64_t>(i + 1);
  }
  // The last digit picks one of ten slots from 0 to 9 tenths of `max`: "abc" sums to 294, so a 30
  // minute maximum gives 12 minutes.
  return (max / 10) * (codePointSum(text) % 10);
}

WallTime nextNightlyTarget(WallTime now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local = platform::localCalendar(seconds);
  local.tm_hour = 1;
  local.tm_min = 0;
  local.tm_sec = 0;
  // A negative value makes mktime work out daylight saving for 01:00 itself instead of keeping the
  // flag that held at `now`.
  local.tm_isdst = -1;
  WallTime target = std::chrono::system_clock::from_time_t(std::mktime(&local));
  if (now > target) target += std::chrono::hours(24);
  return target;
}

SchoolPlace getSchoolInfoFromDB(const std::string& backendDir) {
  const EnvSettings env = readEnvSettings(backendDir.empty() ? "." : backendDir);
  const auto value = [&](std::string_view key) -> std::string {
    auto it = env.find(key);
    return it == env.end() ? "" : it->second;
  };
  DbSettings settings;
  settings.host = value("DB_HOST");
  settings.port = value("DB_PORT");
  settings.user = value("DB_USER");
  settings.password = value("DB_PASSWORD");
  settings.dbname = value("DB_NAME");
  settings.sslmode = value("DB_SSLMODE");
  if (settings.sslmode.empty()) settings.sslmode = "disable";
  // DB_SSLMODE is the one setting with a default; without any of the others no connection is
  // tried.
  if (settings.host.empty() || settings.port.empty() || settings.user.empty() ||
      settings.password->empty() || settings.dbname.empty()) {
    return {};
  }
  // Keyword arrays rather than the connection string of unquoted pairs: a value holding a
  // blank or "=" stays one value.
  db::Connection conn(std::move(settings));
  auto rows = conn.query("SELECT name, address FROM schools LIMIT 1");
  if (!rows || !rows->next()) return {};
  return {rows->textOrEmpty(0), rows->textOrEmpty(1)};
}

}  // namespace tollivan::update
