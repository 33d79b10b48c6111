#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell_context.h"
#include "common/clock.h"
#include "common/error.h"

namespace tollivan {

namespace platform {
class Process;
}

// The one application object. The page calls its public operations by name; the
// subsystems implement them in their own folders.
class App {
 public:
  explicit App(WallClock clock = systemWallClock());
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- dashboard log ---
  // Stores one time-stamped line and sends it to the page as "server-log" once ctx is set.
  void emitLog(const std::string& message);
  std::vector<std::string> GetLogs();
  void ClearLogs();

  // --- shell ---
  // Records the shell context. Written once before any background task starts.
  void setContext(std::shared_ptr<ShellContext> context) { ctx = std::move(context); }
  void ShowWindow();

  // The shell context; empty until startup stores it.
  std::shared_ptr<ShellContext> ctx;
  // The backend server process while one runs.
  std::shared_ptr<platform::Process> serverCmd;
  // Guards serverCmd, logs, isRunning, isStarting and startTime.
  std::mutex serverLock;
  // The dashboard log, oldest first.
  std::deque<std::string> logs;
  const std::int64_t logLimit = 1000;
  bool isRunning = false;
  bool isStarting = false;
  WallTime startTime{};
  // The backend tree found at start-up, or empty.
  std::string backendDir;
  // Guards infraRunning.
  std::mutex infraMu;
  bool infraRunning = false;

 private:
  // Collaborator, not state: the source of the log's time stamps.
  WallClock clock_;
};

// Creates the one App with an empty log and every other field empty, false or none.
std::unique_ptr<App> NewApp();

}  // namespace tollivan
