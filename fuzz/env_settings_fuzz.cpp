// The .env readers: the settings parser, the connection settings, the master key and the
// fallback hash. Reading the file gives what reading its text gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/env_settings.h"
#include "fuzz_support.h"

using namespace tollivan;
using tollivan::fuzz::check;

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// An empty text counts as trimmed. That test has to come first, because front() and back() are
// undefined on an empty view.
bool trimmed(std::string_view s) {
  return s.empty() || (kBlanks.find(s.front()) == std::string_view::npos &&
                       kBlanks.find(s.back()) == std::string_view::npos);
}

// Made on the first call and shared by every input of the process, then removed at exit.
const fuzz::TempDir& backendDir() {
  static const fuzz::TempDir dir;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const EnvSettings env = parseEnvSettings(text);
  for (const auto& [key, value] : env) {
    check(trimmed(key) && trimmed(value), "keys and values are trimmed");
    check(!key.starts_with('#'), "comments give no setting");
    check(key.find('=') == std::string::npos, "a key ends at the first =");
    check(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos,
          "a setting stays on its line");
  }

  const DbSettings db = dbSettingsFrom(env);
  // Must hold for an empty env too, so text without any setting still has to give these five a
  // value.
  check(!db.host.empty() && !db.port.empty() && !db.user.empty() && !db.dbname.empty() &&
            !db.sslmode.empty(),
        "every connection setting has a value");
  check(!db.password || !db.password->empty(), "an empty password is no password");

  const std::string key = masterKeyFromEnvText(text);
  // Empty stands for no key; nothing between 0 and 32 bytes is accepted.
  check(key.empty() || key.size() == 32, "a master key is 32 bytes");
  if (!key.empty()) {
    check(text.find(key) != std::string_view::npos, "the key comes from the text");
    check(key.find_first_of("\n") == std::string::npos, "the key is on one line");
    // Narrower than kBlanks: a key ending in a tab passes here, while one ending in a space or a
    // quote does not.
    constexpr std::string_view kStripped = "\"' ";
    check(kStripped.find(key.front()) == std::string_view::npos &&
              kStripped.find(key.back()) == std::string_view::npos,
          "quotes and spaces are stripped from the key");
  }

  // The file readers read what the text readers read.
  const std::string& dir = backendDir().path();
  // Has to come before the readers below. Each write truncates the file, so a short input keeps
  // nothing of a longer one before it.
  fuzz::writeText(dir + "/.env", text);
  check(readEnvSettings(dir) == env, "the file gives the text's settings");
  check(readMasterKey(dir) == key, "the file gives the text's master key");
  const auto hash = env.find("ADMIN_FALLBACK_PASSWORD_HASH");
  // A missing setting and an empty one look the same here: both must read as an empty text.
  check(readFallbackPasswordHash(dir) == (hash == env.end() ? "" : hash->second),
        "the fallback hash is the setting's value");
  const DbSettings fromFile = readDbSettings(dir);
  // The password is compared with its presence: one that is absent on one side only breaks the
  // check.
  check(fromFile.host == db.host && fromFile.port == db.port && fromFile.user == db.user &&
            fromFile.password == db.password && fromFile.dbname == db.dbname &&
            fromFile.sslmode == db.sslmode,
        "the file gives the text's connection settings");
  return 0;
}
