#include "provision/env_template.h"

#include "common/random.h"

namespace tollivan {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\r';
}

// For the line that starts at `start` and ends before `end` (its line feed or the text's end):
// whether it is a setting line of key.
bool isSettingLine(std::string_view text, std::size_t start, std::size_t end,
                   std::string_view key) {
  const std::string_view line = text.substr(start, end - start);
  if (!line.starts_with(key)) return false;
  std::size_t i = key.size();
  while (i < line.size() && isBlank(line[i])) ++i;
  return i < line.size() && line[i] == '=';
}

std::size_t lineEnd(std::string_view text, std::size_t start) {
  const std::size_t lf = text.find('\n', start);
  return lf == std::string_view::npos ? text.size() : lf;
}

}  // namespace

std::string replaceEnvPlaceholder(std::string_view text, std::string_view key,
                                  std::string_view value) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = lineEnd(text, start);
    if (!key.empty() && isSettingLine(text, start, end, key)) {
      out.append(key);
      out += '=';
      out.append(value);
    } else {
      out.append(text.substr(start, end - start));
    }
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

bool envHasKey(std::string_view text, std::string_view key) {
  if (key.empty()) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = lineEnd(text, start);
    if (isSettingLine(text, start, end, key)) return true;
    if (end == text.size()) break;
    start = end + 1;
  }
  return false;
}

const std::array<EnvSecret, 6>& envSecrets() {
  // Readers depend on these exact forms (the database layer, for one, accepts
  // AES_MASTER_KEY only at exactly 32 characters), so they must not drift.
  static const std::array<EnvSecret, 6> secrets{{
      {"AES_MASTER_KEY", [] { return randHex(16); }},
      {"BLIND_INDEX_SALT", [] { return randHex(24); }},
      {"PSEUDONYM_PEPPER", [] { return randHex(24); }},
      {"JWT_SECRET", [] { return randBase64(64); }},
      {"ADMIN_SYNC_KEY",
       []() -> Result<std::string> {
         auto tail = randString(32);
         if (!tail) return tail.error();
         return "ugkcjky_bfbed_vccj_qbo_" + *tail;
       }},
      {"SYNC_SHARED_KEY",
       []() -> Result<std::string> {
         auto tail = randString(32);
         if (!tail) return tail.error();
         return "oepgcez_rqwo_gnlkbo_eyj_" + *tail;
       }},
  }};
  return secrets;
}

}  // namespace tollivan
