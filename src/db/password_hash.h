#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace tollivan::db {

// bcrypt stops reading a password after 72 bytes; longer ones are refused, never cut.
inline constexpr std::size_t kBcryptMaxPassword = 72;

// A bcrypt hash ("$2b$", the given cost, a fresh random salt) in its 60-character form.
// Fails for a password longer than 72 bytes or holding a NUL byte, which the hasher would
// otherwise silently cut short.
Result<std::string> bcryptHash(std::string_view password, int cost);

// Whether the password is the one of a bcrypt hash ("$2a$", "$2b$" or "$2y$"). Any other
// hash, a malformed or empty one, and a password the hasher could not have taken whole
// (longer than 72 bytes, or with a NUL byte) do not match.
bool bcryptMatches(std::string_view password, std::string_view hash);

}  // namespace tollivan::db
