#pragma once

#include <string>

#include "common/error.h"

namespace tollivan::db {

// The name shown when the database holds no school.
inline constexpr std::string_view kNoSchoolName = "학교 미지정";

// Whether the password is the administrator's: that of the first "admin" account, or, while
// there is none, that of ADMIN_FALLBACK_PASSWORD_HASH in <backendDir>/.env. False without an
// error when it does not match or there is nothing to check it against; an error only when
// the database could not be asked.
Result<bool> verifyAdminPassword(const std::string& backendDir, const std::string& password);

// Whether verifyAdminPassword has a password to check against: the first "admin" account's
// (one without a hash holds none), else the fallback hash. While the database cannot be
// asked, a fallback hash counts as present; without one the answer is kUnknown.
enum class AdminPasswordPresence { kPresent, kAbsent, kUnknown };
AdminPasswordPresence adminPasswordPresence(const std::string& backendDir);

// The name of the first school, or "학교 미지정" when there is none.
Result<std::string> schoolName(const std::string& backendDir);

}  // namespace tollivan::db
