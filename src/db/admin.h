#pragma once

#include <string>

#include "common/error.h"

namespace tollivan::db {

// The name shown when the database holds no school.
inline constexpr std::string_view kNoSchoolName = "학교 미지정";

// Whether the password is an administrator's: that of any active "admin" account with a
// hash, or, while no such account has one, that of ADMIN_FALLBACK_PASSWORD_HASH in
// <backendDir>/.env. False without an error when nothing matches or there is nothing to check
// against; an error only when the database could not be asked.
Result<bool> verifyAdminPassword(const std::string& backendDir, const std::string& password);

// Whether verifyAdminPassword has a password to check against: an active administrator's
// hash, else the fallback hash. While the database cannot be asked, a fallback hash counts as
// present; without one the answer is kUnknown.
enum class AdminPasswordPresence { kPresent, kAbsent, kUnknown };
AdminPasswordPresence adminPasswordPresence(const std::string& backendDir);

// The name of the first school, or "학교 미지정" when there is none.
Result<std::string> schoolName(const std::string& backendDir);

}  // namespace tollivan::db
