#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/error.h"
#include "update/failed_versions.h"
#include "update/package_fields.h"
#include "update/schedule.h"
#include "update/transfer.h"
#include "update/update_marks.h"
#include "update/update_trust.h"

namespace tollivan::update {

// Everything the updater takes from outside, so that tests replace time, the log, the
// central service's address and the program that is restarted.
struct UpdaterDeps {
  std::function<WallTime()> now;
  // Sleeps; false when the program is ending and the caller must give up.
  std::function<bool(Nanos)> sleep;
  // One message (without date or time), for the process log.
  std::function<void(const std::string&)> log;
  // One line for the dashboard log, which the page shows.
  std::function<void(const std::string&)> dashboardLog = [](const std::string&) {};
  std::function<std::string()> backendDir;
  std::function<std::string()> manifestURL;
  // Where the private download directory is made.
  std::string tempDir;
  // The program's state directory: the marks of an update and the failed versions.
  std::string stateDir;
  UpdateTrust trust;
  // The running program's file and its arguments, to start the watch of an installation
  // and to restart as the installed version.
  std::string programPath;
  std::vector<std::string> programArgs;
  int pid = 0;
  // Root runs the helper itself; anyone else through pkexec.
  bool runsAsRoot = false;
  std::function<bool()> serverRunning = [] { return false; };
  // Replaces the running program with the installed version; returns only when it could
  // not.
  std::function<Status()> restartProgram = [] { return fail("no restart"); };
  // Ends the program without stopping the server, once the Windows updater script runs.
  std::function<void()> quitProgram = [] {};
  std::function<void(std::function<void()>)> spawn;
  Nanos maxDelay = std::chrono::minutes(30);
  Nanos plainDelay = std::chrono::seconds(10);
  std::chrono::milliseconds downloadTimeout = std::chrono::seconds(300);
  // How long an installation may take before the program stops waiting for it.
  Nanos installTimeout = std::chrono::minutes(30);
  // How long a new version waits for its page and its server before it gives up being
  // declared healthy (the helper undoes it after 120 s).
  Nanos healthTimeout = std::chrono::seconds(150);
  Nanos pollInterval = std::chrono::milliseconds(250);
};

class Updater {
 public:
  explicit Updater(UpdaterDeps deps);

  // Waits (the regional delay, or 10 s), reads the manifest and, for a newer version that
  // has not failed within a day, starts the installation task and returns.
  void CheckForUpdate(bool applyDelay);
  // Every night at 01:00 local time, a check with the regional delay. Returns only when the
  // program is ending.
  void scheduleNightlyUpdateCheck();
  Nanos getDelayByRegion(Nanos max);
  // Download into a private directory, signature and checksum, installation by the root
  // helper while the program runs on, then the restart as the new version. One task per
  // version: a version already being installed by this program is not taken up again.
  void performSilentUpdate(const UpdateManifest& manifest);

  // At start-up, after an update: the new version declares itself healthy once its page has
  // been answered and its server runs again; a restored old version says in the dashboard
  // log that the update was undone. Waits (on the caller's task) for as long as that takes.
  void resumeAfterUpdate();
  // Told by the bridge whenever it has answered a call.
  void noteBridgeAnswered() { bridgeAnswered_ = true; }

  FailedVersions& failedVersions() { return failed_; }

 private:
  // Signature, package name and version of the download; the reason when refused.
  Status checkPackage(const PrivateDownload& download, const UpdateManifest& manifest);
  // The platform's part, in install_flow_linux.cpp or install_flow_windows.cpp: the name of
  // the downloaded package's file, its name and version as signed, and its installation.
  // On Linux the root helper installs it under the watch and the program waits for its
  // verdict (the download goes once the helper has its own copy installed, or with the
  // verdict); on Windows an updater script replaces the installation after the program quit.
  static std::string packageFileName(const std::string& version);
  Result<PackageFields> packageFields(const PrivateDownload& download,
                                      const UpdateManifest& manifest) const;
  void install(PrivateDownload download, const UpdateManifest& manifest);
  void recordFailure(const std::string& version);
  TransferPolicy policy() const;
  void release(const std::string& version);

  UpdaterDeps deps_;
  UpdateMarks marks_;
  FailedVersions failed_;
  std::atomic<bool> bridgeAnswered_{false};
  std::mutex mu_;
  std::set<std::string> taken_;
};

// Whether the version text may become part of file names and command lines.
bool isSafeVersionText(std::string_view version);

// The package every update installs, as its publisher signs it.
inline constexpr std::string_view kUpdatePackageName = "tollivan";
// No release comes near this; a download that passes it is stopped.
inline constexpr std::uint64_t kMaxUpdateBytes = std::uint64_t{1} << 30;

// The package's own version for a manifest's "v1.0.15": the leading "v" dropped.
std::string debianVersion(std::string_view manifestVersion);

// "2025/03/01 01:17:40 " in local time, the process log's prefix.
std::string processLogPrefix(WallTime time);

}  // namespace tollivan::update
