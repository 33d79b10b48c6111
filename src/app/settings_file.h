#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "common/error.h"

namespace tollivan {

// The program's settings, kept in one JSON object in a file readable by this user only.
// A missing or unreadable file means every setting at its default.
class SettingsFile {
 public:
  explicit SettingsFile(std::string path) : path_(std::move(path)) {}

  // The settings the page sees: every known key with its value or default.
  nlohmann::json settings() const;
  // Whether a server that ended by itself is started again (default: yes).
  bool autoRestart() const;
  // Checks every member of `changes` and, when all are good, writes them over the stored
  // ones (atomically); otherwise answers an error naming the first bad one and saves nothing.
  Status save(const nlohmann::json& changes);

  const std::string& path() const { return path_; }

 private:
  nlohmann::json stored() const;

  std::string path_;
  mutable std::mutex mu_;
};

}  // namespace tollivan
