#pragma once

#include <optional>
#include <string>

#include "common/error.h"

namespace tollivan::update {

// The files one update leaves in the program's state directory, for the program that comes
// after it (the new version, or the old one restored):
//   update-pending.json   which version is being installed, and whether a server ran
//   update-<v>.out/.err   what the root helper said; .code its exit status once it ended
//   update-healthy        the new version, written once it answers and its server runs
struct PendingUpdate {
  std::string version;
  bool serverWasRunning = false;
};

class UpdateMarks {
 public:
  explicit UpdateMarks(std::string stateDir) : dir_(std::move(stateDir)) {}

  Status writePending(const PendingUpdate& pending) const;
  std::optional<PendingUpdate> readPending() const;
  void removePending() const;

  // The root helper's answers about `version`.
  std::string helperOutPath(const std::string& version) const;
  std::string helperErrPath(const std::string& version) const;
  std::string helperCodePath(const std::string& version) const;
  // The helper's exit status, once it has ended.
  std::optional<int> helperCode(const std::string& version) const;
  // Whether the helper reported the package installed.
  bool helperInstalled(const std::string& version) const;
  // The helper's last line on its error stream, for the log.
  std::string helperComplaint(const std::string& version) const;
  // Forgets an earlier attempt at `version`, before a new one starts.
  void clearHelperFiles(const std::string& version) const;

  Status writeHealthy(const std::string& version) const;
  std::string healthyPath() const;

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The helper's exit statuses the program tells apart.
inline constexpr int kHelperRefused = 2;
inline constexpr int kHelperRolledBack = 3;

}  // namespace tollivan::update
