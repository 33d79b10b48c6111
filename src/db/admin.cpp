#include "db/admin.h"

#include "common/env_settings.h"
#include "db/connection.h"
#include "db/password_hash.h"

namespace tollivan::db {

namespace {

// The one text column of the first row a statement gives, or nullopt when it gives none.
Result<std::optional<std::string>> firstText(const std::string& backendDir,
                                             std::string_view statement) {
  auto conn = getDBConn(backendDir);
  if (!conn) return conn.error();
  auto rows = conn->query(statement);
  if (!rows) return rows.error();
  if (!rows->next()) {
    if (rows->fetchError()) return *rows->fetchError();
    return std::optional<std::string>{};
  }
  auto value = rows->textValue(0);
  if (!value) return value.error();
  return std::optional<std::string>{std::move(*value)};
}

}  // namespace

Result<bool> verifyAdminPassword(const std::string& backendDir, const std::string& password) {
  auto stored =
      firstText(backendDir, "SELECT password_hash FROM users WHERE role = 'admin' LIMIT 1");
  if (!stored) return stored.error();
  // With several administrators, only the one the database returns first is asked.
  const std::string hash = *stored ? std::move(**stored) : readFallbackPasswordHash(backendDir);
  if (hash.empty()) return false;
  return bcryptMatches(password, hash);
}

AdminPasswordPresence adminPasswordPresence(const std::string& backendDir) {
  const bool fallback = !readFallbackPasswordHash(backendDir).empty();
  // The same account verifyAdminPassword asks; one without a hash can never be matched.
  auto stored = firstText(
      backendDir, "SELECT COALESCE(password_hash, '') FROM users WHERE role = 'admin' LIMIT 1");
  if (!stored) return fallback ? AdminPasswordPresence::kPresent : AdminPasswordPresence::kUnknown;
  const bool present = *stored ? !(*stored)->empty() : fallback;
  return present ? AdminPasswordPresence::kPresent : AdminPasswordPresence::kAbsent;
}

Result<std::string> schoolName(const std::string& backendDir) {
  auto name = firstText(backendDir, "SELECT name FROM schools LIMIT 1");
  if (!name) return name.error();
  if (!*name) return std::string(kNoSchoolName);
  return std::move(**name);
}

}  // namespace tollivan::db
