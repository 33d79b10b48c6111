#include "app/settings_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "common/backend_dir.h"
#include "platform/app_dirs.h"
#include "platform/file_write.h"
#include "school/http_client.h"

namespace tollivan {

using nlohmann::json;

namespace {

constexpr const char* kBackendDir = "backend_dir";
constexpr const char* kSyncURL = "sync_url";
constexpr const char* kWebURL = "web_url";
constexpr const char* kAdminSyncURL = "admin_sync_url";
constexpr const char* kDevCentralURL = "dev_central_url";

struct Switch {
  const char* key;
  bool byDefault;
};
// A PC that was never set up starts its infrastructure and server by itself: every switch
// is on until someone turns it off.
constexpr std::array<Switch, 3> kSwitches{{
    {"auto_restart", true},
    {"auto_infra", true},
    {"auto_start", true},
}};

struct Address {
  const char* key;
  std::string_view builtIn;
};
constexpr std::array<Address, 4> kAddresses{{
    {kSyncURL, school::kDefaultHostedSyncURL},
    {kWebURL, school::kDefaultPublicSyncURL},
    {kAdminSyncURL, school::kDefaultAdminWebURL},
    // No built-in one: a login tries a developer's service only when someone names it.
    {kDevCentralURL, ""},
}};

std::string textOf(const json& kept, const char* key) {
  const auto it = kept.find(key);
  return it != kept.end() && it->is_string() ? it->get<std::string>() : "";
}

bool switchOf(const json& kept, const Switch& s) {
  const auto it = kept.find(s.key);
  return it != kept.end() && it->is_boolean() ? it->get<bool>() : s.byDefault;
}

// Why `value` cannot be kept under `key`, or "" when it can.
std::string problemWith(const std::string& key, const json& value) {
  for (const Switch& s : kSwitches) {
    if (key == s.key) return value.is_boolean() ? "" : "참/거짓 값이어야 합니다";
  }
  const bool isAddress = std::any_of(kAddresses.begin(), kAddresses.end(),
                                     [&](const Address& a) { return key == a.key; });
  if (key != kBackendDir && !isAddress) return "알 수 없는 설정입니다";
  if (!value.is_string()) return "문자열이어야 합니다";
  // An empty text gives the setting back its default.
  const std::string text = value.get<std::string>();
  if (text.empty()) return "";
  if (isAddress) {
    if (!school::isHttpAddress(text)) return "http:// 또는 https:// 로 시작하는 주소여야 합니다";
    // The school's password and the help reports go to these addresses: in clear text only
    // to this machine itself.
    return school::isSecureOrLoopback(text) ? "" : school::insecureAddressRefusal(text).text();
  }
  return isBackendTree(text) ? "" : "백엔드 소스(go.mod)가 있는 폴더가 아닙니다";
}

}  // namespace

json SettingsFile::stored() const {
  auto text = readWholeFile(path_);
  if (!text) return json::object();
  json parsed = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  return parsed.is_object() ? parsed : json::object();
}

json SettingsFile::settings() const {
  std::lock_guard lock(mu_);
  const json kept = stored();
  json out = json::object();
  out[kBackendDir] = textOf(kept, kBackendDir);
  for (const Address& a : kAddresses) {
    const std::string text = textOf(kept, a.key);
    out[a.key] = text.empty() ? std::string(a.builtIn) : school::withoutTrailingSlashes(text);
  }
  for (const Switch& s : kSwitches) out[s.key] = switchOf(kept, s);
  return out;
}

bool SettingsFile::autoRestart() const {
  std::lock_guard lock(mu_);
  return switchOf(stored(), kSwitches[0]);
}

std::string SettingsFile::backendDir() const {
  std::lock_guard lock(mu_);
  return textOf(stored(), kBackendDir);
}

school::StoredAddresses SettingsFile::addresses() const {
  std::lock_guard lock(mu_);
  const json kept = stored();
  return {textOf(kept, kSyncURL), textOf(kept, kWebURL), textOf(kept, kAdminSyncURL),
          textOf(kept, kDevCentralURL)};
}

Status SettingsFile::save(const json& changes) {
  if (!changes.is_object()) return fail("설정은 객체여야 합니다");
  for (const auto& [key, value] : changes.items()) {
    if (const std::string problem = problemWith(key, value); !problem.empty()) {
      return fail(fmt::format("{}: {}", key, problem));
    }
  }
  std::lock_guard lock(mu_);
  json merged = stored();
  for (const auto& [key, value] : changes.items()) {
    // A backend directory is kept in its absolute, normal form: the working directory of
    // a later start may differ.
    if (key == kBackendDir && !value.get<std::string>().empty()) {
      merged[key] = std::filesystem::absolute(value.get<std::string>()).lexically_normal().string();
    } else {
      merged[key] = value;
    }
  }
  return write(merged);
}

void SettingsFile::rememberBackendDir(const std::string& dir) {
  if (dir.empty()) return;
  std::lock_guard lock(mu_);
  json merged = stored();
  if (!textOf(merged, kBackendDir).empty()) return;
  merged[kBackendDir] = dir;
  (void)write(merged);
}

Status SettingsFile::write(const json& merged) {
  const std::string dir = std::filesystem::path(path_).parent_path().string();
  if (Status made = platform::makePrivateDirectory(dir); !made) return made.error();
  return writeFileAtomically(path_, merged.dump(2) + "\n", 0600);
}

}  // namespace tollivan
