#include "app/settings_file.h"

#include <fmt/format.h>

#include <filesystem>

#include "common/file_write.h"
#include "platform/app_dirs.h"

namespace tollivan {

using nlohmann::json;

namespace {

constexpr const char* kAutoRestart = "auto_restart";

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
  const auto restart = kept.find(kAutoRestart);
  out[kAutoRestart] = restart != kept.end() && restart->is_boolean() ? restart->get<bool>() : true;
  return out;
}

bool SettingsFile::autoRestart() const {
  return settings()[kAutoRestart].get<bool>();
}

Status SettingsFile::save(const json& changes) {
  if (!changes.is_object()) return fail("설정은 객체여야 합니다");
  for (const auto& [key, value] : changes.items()) {
    if (key == kAutoRestart) {
      if (!value.is_boolean()) return fail(fmt::format("{}: 참/거짓 값이어야 합니다", key));
    } else {
      return fail(fmt::format("알 수 없는 설정입니다: {}", key));
    }
  }
  std::lock_guard lock(mu_);
  json merged = stored();
  for (const auto& [key, value] : changes.items()) merged[key] = value;
  const std::string dir = std::filesystem::path(path_).parent_path().string();
  if (Status made = platform::makePrivateDirectory(dir); !made) return made.error();
  return writeFileAtomically(path_, merged.dump(2) + "\n", 0600);
}

}  // namespace tollivan
