/*
 * Reads the backend's .env file and picks settings out of it. Most readers go through
 * parseEnvSettings, which builds a map of all keys, and then apply fallbacks with settingOr. The
 * master key takes a separate path with its own line rules. In both cases EnvFile holds the raw
 * text just while it is parsed, and a missing file gives the same results as an empty one.
 */
#include "common/env_settings.h"

#include <filesystem>

#include "common/backend_dir.h"
#include "crypto/secure_memory.h"
#include "platform/file_write.h"

namespace tollivan {

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// Returns a view into `s`, empty when there is nothing but blanks.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// The .env file holds every secret of the backend: its bytes are wiped once read.
class EnvFile {
 public:
  explicit EnvFile(const std::string& backendDir) {
    if (backendDir.empty()) return;
    auto text = readWholeFile((std::filesystem::path(backendDir) / ".env").string());
    if (text) text_ = std::move(*text);
  }
  ~EnvFile() { crypto::wipe(text_.data(), text_.size()); }
  EnvFile(const EnvFile&) = delete;
  EnvFile& operator=(const EnvFile&) = delete;
  // The view is valid only while this object lives, so parsers must copy what they keep.
  std::string_view text() const { return text_; }

 private:
  std::string text_;
};

// A key with an empty value counts as unset: "DB_PORT=" gives the fallback.
std::string settingOr(const EnvSettings& env, std::string_view key, std::string fallback) {
  const auto it = env.find(key);
  if (it == env.end() || it->second.empty()) return fallback;
  return it->second;
}

}  // namespace

// Lines that are blank, start with "#" or lack "=" are skipped, and the last of several equal keys
// wins. Quotes stay part of the value.
EnvSettings parseEnvSettings(std::string_view text) {
  EnvSettings out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // Moves on before the checks below, so that a skipped line still brings the loop nearer its
    // end.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // Splits at the first "=", so "A=b=c" gives the key A and the value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out.insert_or_assign(std::string(trim(line.substr(0, eq))),
                         std::string(trim(line.substr(eq + 1))));
  }
  return out;
}

EnvSettings readEnvSettings(const std::string& backendDir) {
  const EnvFile file(backendDir);
  return parseEnvSettings(file.text());
}

DbSettings dbSettingsFrom(const EnvSettings& env) {
  // The fields' initial values serve as the fallbacks.
  DbSettings s;
  s.host = settingOr(env, "DB_HOST", s.host);
  s.port = settingOr(env, "DB_PORT", s.port);
  s.user = settingOr(env, "DB_USER", s.user);
  // A missing or empty password leaves the field as it was constructed.
  if (auto password = settingOr(env, "DB_PASSWORD", ""); !password.empty()) {
    s.password = std::move(password);
  }
  s.dbname = settingOr(env, "DB_NAME", s.dbname);
  s.sslmode = settingOr(env, "DB_SSLMODE", s.sslmode);
  return s;
}

DbSettings readDbSettings(const std::string& backendDir) {
  return dbSettingsFrom(readEnvSettings(backendDir));
}

// Stricter than parseEnvSettings on the key, which must open the line with "=" right behind it,
// but it strips quotes. The first value of exactly 32 bytes wins, not the last.
std::string masterKeyFromEnvText(std::string_view text) {
  static constexpr std::string_view kPrefix = "AES_MASTER_KEY=";
  static constexpr std::size_t kLongestLine = 64 * 1024;
  static constexpr std::string_view kStripped = "\"' ";
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Counted with its carriage return: the backend's own reader gives up at the same point.
    if (line.size() >= kLongestLine) break;
    // Must come before the quotes are stripped: a carriage return is not in kStripped and would
    // shield a closing quote.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(kPrefix)) continue;
    std::string_view value = line.substr(kPrefix.size());
    const auto first = value.find_first_not_of(kStripped);
    value = first == std::string_view::npos
                ? std::string_view{}
                : value.substr(first, value.find_last_not_of(kStripped) - first + 1);
    // A value of another length does not end the search; a later line may still match.
    if (value.size() == 32) return std::string(value);
  }
  return "";
}

std::string readMasterKey(const std::string& backendDir) {
  const EnvFile file(backendDir);
  return masterKeyFromEnvText(file.text());
}

// With no backend directory the path is empty, no file is read and the key comes back empty.
std::string getMasterKeyFromEnv() {
  return readMasterKey(findBackendDir());
}

std::string readFallbackPasswordHash(const std::string& backendDir) {
  const EnvSettings env = readEnvSettings(backendDir);
  return settingOr(env, "ADMIN_FALLBACK_PASSWORD_HASH", "");
}

}  // namespace tollivan
