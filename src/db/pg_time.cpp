/*
 * Rewrites timestamp text from PostgreSQL into two string forms. Both functions go through one
 * parser, which cuts the text into date, clock and offset, and differ in what they do with the
 * offset. The parser checks the shape and not the ranges, so a month 13 would pass.
 */
#include "db/pg_time.h"

#include <algorithm>

namespace tollivan::db {

namespace {

// The views point into the parsed text and are valid as long as it is.
struct PgTime {
  std::string_view date;    // "YYYY-MM-DD", the year possibly longer
  std::string_view clock;   // "HH:MM:SS"
  std::string_view offset;  // "", or "+HH", "+HH:MM", "+HH:MM:SS" (or "-")
};

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<PgTime> parse(std::string_view text) {
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view date = text.substr(0, space);
  std::string_view rest = text.substr(space + 1);
  // The date is split from its end, where "-MM-DD" takes six characters: "12024-03-05" has 11, so
  // dash is 5 and the year "12024". The 0 keeps a short date from wrapping around; the size check
  // then refuses it.
  const auto dash = date.size() >= 6 ? date.size() - 6 : 0;
  if (date.size() < 10 || !digits(date.substr(0, dash)) || date[dash] != '-' ||
      !digits(date.substr(dash + 1, 2)) || date[dash + 3] != '-' ||
      !digits(date.substr(dash + 4))) {
    return std::nullopt;
  }
  if (rest.size() < 8 || !digits(rest.substr(0, 2)) || rest[2] != ':' ||
      !digits(rest.substr(3, 2)) || rest[5] != ':' || !digits(rest.substr(6, 2))) {
    return std::nullopt;
  }
  const std::string_view clock = rest.substr(0, 8);
  rest.remove_prefix(8);
  if (rest.starts_with('.')) {
    const auto end = rest.find_first_not_of("0123456789", 1);
    // A point with no digit after it is refused.
    if (end == 1) return std::nullopt;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  const std::string_view offset = rest;
  if (!offset.empty()) {
    // Sign, then two-digit groups separated by ":"; a trailing " BC" fails here.
    if ((offset[0] != '+' && offset[0] != '-') ||
        (offset.size() != 3 && offset.size() != 6 && offset.size() != 9)) {
      return std::nullopt;
    }
    // i takes 1, 4 and 7: "+08:27:52" is read as 08, 27 and 52, with a colon required after the
    // first two.
    for (std::size_t i = 1; i < offset.size(); i += 3) {
      if (!digits(offset.substr(i, 2)) || (i + 2 < offset.size() && offset[i + 2] != ':')) {
        return std::nullopt;
      }
    }
  }
  return PgTime{date, clock, offset};
}

}  // namespace

std::optional<std::string> rfc3339FromPg(std::string_view text) {
  const auto t = parse(text);
  if (!t) return std::nullopt;
  std::string out;
  out.reserve(25);
  out.append(t->date).append("T").append(t->clock);
  // Offsets are written to the minute; seconds of an old local mean time are dropped.
  const std::string_view hours = t->offset.substr(0, std::min<std::size_t>(3, t->offset.size()));
  const std::string_view minutes = t->offset.size() >= 6 ? t->offset.substr(4, 2) : "00";
  // The empty offset must be tested first, since substr(1) on empty hours would throw. "-03:30"
  // gives hours "-03", sign included, and minutes "30".
  if (t->offset.empty() || (hours.substr(1) == "00" && minutes == "00")) {
    out += 'Z';
  } else {
    out.append(hours).append(":").append(minutes);
  }
  return out;
}

std::optional<std::string> shortTimeFromPg(std::string_view text) {
  const auto t = parse(text);
  if (!t) return std::nullopt;
  std::string out;
  out.reserve(20);
  out.append(t->date).append("T").append(t->clock).append("Z");
  return out;
}

}  // namespace tollivan::db
