#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tollivan {

// The backend's .env read the way the database layer and the updater read it: each line is
// trimmed of white space; empty lines and lines beginning with "#" are skipped; the rest is
// split at its first "=" (a line without one is skipped); key and value are trimmed; a later
// line for the same key replaces an earlier one. Quotes are part of the value.
using EnvSettings = std::map<std::string, std::string, std::less<>>;

EnvSettings parseEnvSettings(std::string_view text);

// The settings of <backendDir>/.env; empty when backendDir is empty or the file cannot be
// read (a missing file is not an error here: every reader has defaults).
EnvSettings readEnvSettings(const std::string& backendDir);

// How to reach the local database. Every value is handed to the client as it stands.
struct DbSettings {
  std::string host = "localhost";
  std::string port = "5432";
  std::string user = "narveli";
  // Absent when DB_PASSWORD is absent or empty: the server then gets no password at all.
  std::optional<std::string> password;
  std::string dbname = "narveli";
  std::string sslmode = "disable";
};

// DB_HOST, DB_PORT, DB_USER, DB_PASSWORD, DB_NAME and DB_SSLMODE, each taking its default
// when absent or empty. There is no built-in password.
DbSettings dbSettingsFrom(const EnvSettings& env);
DbSettings readDbSettings(const std::string& backendDir);

// The AES_MASTER_KEY of a .env text, or "" when there is none. Only lines beginning in the
// first column with exactly "AES_MASTER_KEY=" count; their value loses every double quote,
// single quote and space at either end, and the first one left with exactly 32 bytes is the
// key (the bytes of those characters, not a hex or Base64 decoding). A line of 64 KiB or
// more ends the reading. The caller wipes the key when done with it.
std::string masterKeyFromEnvText(std::string_view text);

// The master key of <backendDir>/.env, or "" when there is no directory, file or key.
std::string readMasterKey(const std::string& backendDir);

// The master key of the backend tree found now (not the one remembered at start-up).
std::string getMasterKeyFromEnv();

// ADMIN_FALLBACK_PASSWORD_HASH of <backendDir>/.env, or "" when absent, empty or unreadable.
std::string readFallbackPasswordHash(const std::string& backendDir);

}  // namespace tollivan
