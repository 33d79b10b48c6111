#include "db/admin.h"

#include <algorithm>
#include <optional>
#include <vector>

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

// The hashes whose passwords open the lock: those of the active administrators that have
// one. A deactivated account keeps its hash, and a row without one must neither stand for
// "no password" nor hide the accounts after it, whatever order the database returns.
Result<std::vector<std::string>> administratorHashes(const std::string& backendDir) {
  auto conn = getDBConn(backendDir);
  if (!conn) return conn.error();
  auto rows = conn->query(
      "SELECT password_hash FROM users WHERE role = 'admin' AND is_active "
      "AND password_hash IS NOT NULL AND password_hash <> ''");
  if (!rows) return rows.error();
  std::vector<std::string> hashes;
  while (rows->next()) {
    auto hash = rows->textValue(0);
    if (!hash) return hash.error();
    hashes.push_back(std::move(*hash));
  }
  if (rows->fetchError()) return *rows->fetchError();
  return hashes;
}

}  // namespace

Result<bool> verifyAdminPassword(const std::string& backendDir, const std::string& password) {
  auto hashes = administratorHashes(backendDir);
  if (!hashes) return hashes.error();
  if (hashes->empty()) {
    const std::string fallback = readFallbackPasswordHash(backendDir);
    return !fallback.empty() && bcryptMatches(password, fallback);
  }
  return std::ranges::any_of(
      *hashes, [&password](const std::string& hash) { return bcryptMatches(password, hash); });
}

AdminPasswordPresence adminPasswordPresence(const std::string& backendDir) {
  const bool fallback = !readFallbackPasswordHash(backendDir).empty();
  auto hashes = administratorHashes(backendDir);
  if (!hashes) return fallback ? AdminPasswordPresence::kPresent : AdminPasswordPresence::kUnknown;
  return !hashes->empty() || fallback ? AdminPasswordPresence::kPresent
                                      : AdminPasswordPresence::kAbsent;
}

Result<std::string> schoolName(const std::string& backendDir) {
  auto name = firstText(backendDir, "SELECT name FROM schools LIMIT 1");
  if (!name) return name.error();
  if (!*name) return std::string(kNoSchoolName);
  return std::move(**name);
}

}  // namespace tollivan::db
