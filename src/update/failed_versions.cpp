/*
 * Keeps a JSON object in a file that maps a version to the second its installation failed, and
 * tells whether that lies within the last 24 hours. Both methods read the file afresh, and
 * recording replaces it as a whole.
 */
#include "update/failed_versions.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/file_write.h"

namespace tollivan::update {
namespace {

using Json = nlohmann::json;
constexpr std::chrono::hours kQuietPeriod{24};

std::int64_t secondsOf(WallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// A record that cannot be read counts as empty: forgetting a failure costs one more try.
Json readRecord(const std::string& path) {
  auto text = readWholeFile(path);
  if (!text) return Json::object();
  Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  return parsed.is_object() ? parsed : Json::object();
}

bool within(const Json& when, WallTime now) {
  if (!when.is_number_integer()) return false;
  // An age of 86399 seconds still counts and 86400 does not. A negative age, as after the clock
  // was set back, does not block the version.
  const std::int64_t age = secondsOf(now) - when.get<std::int64_t>();
  return age >= 0 && age < std::chrono::duration_cast<std::chrono::seconds>(kQuietPeriod).count();
}

}  // namespace

bool FailedVersions::failedRecently(const std::string& version, WallTime now) const {
  const Json record = readRecord(path_);
  auto it = record.find(version);
  return it != record.end() && within(*it, now);
}

Status FailedVersions::record(const std::string& version, WallTime now) {
  const Json old = readRecord(path_);
  Json kept = Json::object();
  for (auto it = old.begin(); it != old.end(); ++it) {
    // Entries dated in the future or not holding an integer are dropped too.
    if (within(it.value(), now)) kept[it.key()] = it.value();
  }
  kept[version] = secondsOf(now);
  std::error_code ec;
  // The error code keeps this from throwing; the caller sees only the write's result.
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  return writeFileAtomically(path_, kept.dump(2) + "\n", 0600);
}

}  // namespace tollivan::update
