#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "common/error.h"
#include "school/central_addresses.h"

namespace tollivan {

// The program's settings, kept in one JSON object in a file readable by this user only.
// A missing or unreadable file means every setting at its default. Keys:
//   backend_dir                       the backend tree used when none is in reach of the
//                                     working directory ("" = none kept)
//   sync_url, web_url, admin_sync_url the central service's addresses ("" = built in)
//   dev_central_url                   a developer's own central service ("" = none)
//   auto_restart                      restart a server that ended by itself (default yes)
//   auto_infra, auto_start            the page's start-up switches (default yes)
class SettingsFile {
 public:
  explicit SettingsFile(std::string path) : path_(std::move(path)) {}

  // Every known key with its kept value or its default; the addresses show the built-in
  // one when none is kept.
  nlohmann::json settings() const;
  bool autoRestart() const;
  std::string backendDir() const;
  // The kept central addresses, each "" when none is kept.
  school::StoredAddresses addresses() const;

  // Checks every member of `changes` and, when all are good, writes them over the kept
  // ones (atomically); otherwise answers an error naming the first bad one and saves nothing.
  // An address must be https, or plain http to this machine itself.
  Status save(const nlohmann::json& changes);
  // Keeps `dir` as the backend tree unless one is kept already.
  void rememberBackendDir(const std::string& dir);

  const std::string& path() const { return path_; }

 private:
  nlohmann::json stored() const;
  Status write(const nlohmann::json& merged);

  std::string path_;
  mutable std::mutex mu_;
};

}  // namespace tollivan
