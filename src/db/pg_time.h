#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tollivan::db {

// Times as PostgreSQL's client delivers them in the ISO style ("2024-03-05 14:07:09.25+09";
// a column with time zone is given in the session's zone, one without has no offset).
// Both forms keep the delivered date and clock time and drop any fraction of a second.
// Anything else (infinity, dates before the Common Era) gives nullopt: it cannot be read.

// RFC 3339 to the second with the zone offset, "Z" for a zero or missing offset:
// "2024-03-05T14:07:09+09:00".
std::optional<std::string> rfc3339FromPg(std::string_view text);

// The short form with a literal "Z", whatever the offset: "2024-03-05T14:07:09Z".
std::optional<std::string> shortTimeFromPg(std::string_view text);

}  // namespace tollivan::db
