/*
 * Keeps the small files by which one run of the program tells a later run how an update went,
 * together in one state directory. The pending and healthy marks are written here atomically with
 * mode 0600, while the helper's output, error and code files are only read or deleted. A file that
 * cannot be read counts as no answer rather than as an error, so callers can ask again while an
 * installation is under way.
 */
#include "update/update_marks.h"

#include <charconv>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/file_write.h"

namespace tollivan::update {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string join(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

Status UpdateMarks::writePending(const PendingUpdate& pending) const {
  const Json record{{"version", pending.version}, {"server_was_running", pending.serverWasRunning}};
  return writeFileAtomically(join(dir_, "update-pending.json"), record.dump() + "\n", 0600);
}

std::optional<PendingUpdate> UpdateMarks::readPending() const {
  auto text = readWholeFile(join(dir_, "update-pending.json"));
  if (!text) return std::nullopt;
  // Text that is not JSON parses to a discarded value, which fails the object test below instead
  // of throwing. A record without the server flag reads as false.
  const Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object() || !parsed.contains("version") || !parsed["version"].is_string())
    return std::nullopt;
  return PendingUpdate{parsed["version"].get<std::string>(),
                       parsed.value("server_was_running", false)};
}

void UpdateMarks::removePending() const {
  std::error_code ignored;
  fs::remove(join(dir_, "update-pending.json"), ignored);
}

std::string UpdateMarks::helperOutPath(const std::string& version) const {
  return join(dir_, "update-" + version + ".out");
}
std::string UpdateMarks::helperErrPath(const std::string& version) const {
  return join(dir_, "update-" + version + ".err");
}
std::string UpdateMarks::helperCodePath(const std::string& version) const {
  return join(dir_, "update-" + version + ".code");
}

std::optional<int> UpdateMarks::helperCode(const std::string& version) const {
  auto text = readWholeFile(helperCodePath(version));
  if (!text) return std::nullopt;
  const std::string digits = withoutLineEnd(*text);
  int code = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // The number must fill the whole text: "3\n" gives 3, while "3x" or an empty file counts as no
  // status.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return code;
}

bool UpdateMarks::helperInstalled(const std::string& version) const {
  auto text = readWholeFile(helperOutPath(version));
  // The line end is part of the search, so a line "installed v1.0.15" is not taken for v1.0.1.
  return text && text->find("installed " + version + "\n") != std::string::npos;
}

std::string UpdateMarks::helperComplaint(const std::string& version) const {
  auto text = readWholeFile(helperErrPath(version));
  if (!text) return "";
  std::string all = withoutLineEnd(*text);
  const std::size_t start = all.rfind('\n');
  return start == std::string::npos ? all : all.substr(start + 1);
}

// The healthy mark has no version in its name, yet it goes too. A code file left behind would be
// read as the new attempt's result.
void UpdateMarks::clearHelperFiles(const std::string& version) const {
  std::error_code ignored;
  for (const std::string& path :
       {helperOutPath(version), helperErrPath(version), helperCodePath(version), healthyPath()})
    fs::remove(path, ignored);
}

Status UpdateMarks::writeHealthy(const std::string& version) const {
  return writeFileAtomically(healthyPath(), version + "\n", 0600);
}

std::string UpdateMarks::healthyPath() const {
  return join(dir_, "update-healthy");
}

}  // namespace tollivan::update
