#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/clock.h"
#include "update/schedule.h"

namespace tollivan::update {

// Everything the updater takes from outside, so that tests replace time, the log, the
// central service's address and the installation itself.
struct UpdaterDeps {
  std::function<WallTime()> now;
  // Sleeps; false when the program is ending and the caller must give up.
  std::function<bool(Nanos)> sleep;
  // One message (without date or time), for the process log.
  std::function<void(const std::string&)> log;
  std::function<std::string()> backendDir;
  std::function<std::string()> manifestURL;
  std::string tempDir;
  std::string programPath;  // empty when unknown
  int pid = 0;
  // Replaces apt-get in the updater script when not empty.
  std::vector<std::string> installCommand;
  std::function<void()> quit;
  std::function<void(std::function<void()>)> spawn;
  Nanos maxDelay = std::chrono::minutes(30);
  Nanos plainDelay = std::chrono::seconds(10);
  std::chrono::milliseconds downloadTimeout = std::chrono::seconds(300);
  std::chrono::milliseconds quitPause = std::chrono::milliseconds(500);
};

class Updater {
 public:
  explicit Updater(UpdaterDeps deps) : deps_(std::move(deps)) {}

  // Waits (the regional delay, or 10 s), reads the manifest and, for a newer version, starts
  // the installation task and returns.
  void CheckForUpdate(bool applyDelay);
  // Every night at 01:00 local time, a check with the regional delay. Returns only when the
  // program is ending.
  void scheduleNightlyUpdateCheck();
  Nanos getDelayByRegion(Nanos max);
  // Download, verification, updater script, its start, and the quit. One task per version:
  // a version already being installed by this program is not taken up again.
  void performSilentUpdate(const std::string& installerURL, const std::string& checksumURL,
                           const std::string& version);

  std::string installerPath(const std::string& version) const;
  std::string scriptPath(const std::string& version) const;

 private:
  UpdaterDeps deps_;
  std::mutex mu_;
  std::set<std::string> taken_;
};

// Whether the version text may become part of file names and the script.
bool isSafeVersionText(std::string_view version);

// "2025/03/01 01:17:40 " in local time, the process log's prefix.
std::string processLogPrefix(WallTime time);

}  // namespace tollivan::update
