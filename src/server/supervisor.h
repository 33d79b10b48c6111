#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/clock.h"
#include "common/error.h"
#include "common/task_group.h"
#include "server/dashboard_log.h"

namespace tollivan::platform {
class Pipe;
class Process;
}  // namespace tollivan::platform

namespace tollivan::server {

// What the supervisor's state looks like from outside at one moment.
struct ServerState {
  bool running = false;
  bool starting = false;
  int pid = 0;  // 0 while no server runs
  WallTime startTime{};
};

// The backend server's one owner: the start sequence (infrastructure, port cleanup, .env,
// build, run), the running process with its output readers and waiter, and the stop.
class Supervisor {
 public:
  struct Deps {
    // The dashboard log the sequence and the server's output are written to.
    DashboardLog& log;
    // The backend tree to build and run; empty when there is none.
    std::function<std::string()> backendDir;
    // Starts the local Redis and MinIO when they are down (best effort).
    std::function<void()> prepareInfrastructure = [] {};
    // Makes sure the tree's .env is complete; a failure ends the start.
    std::function<Status()> provisionEnv = [] { return ok(); };
    // Told when the server process has ended and its last lines are in the log.
    std::function<void()> onStopped = [] {};
  };

  explicit Supervisor(Deps deps);
  // Ends a running server and waits for every thread of the supervisor.
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Accepts a start request and answers at once; the build and run go on in the background.
  Status StartServer();
  // Ends the server, its descendants and any leftover on port 5200.
  Status StopServer();
  // From now on no server starts, and a running one is ended. The threads are joined by
  // the destructor.
  void shutdown();

  ServerState state() const;

 private:
  void buildAndStart();
  // Turns one output stream of the server into log lines, with `prefix` before each.
  void readServerOutput(platform::Pipe& pipe, const std::string& prefix);
  // Logs the end of the server process and clears the state if it still owns it.
  void waitForServer(const std::shared_ptr<platform::Process>& process);

  Deps deps_;
  // Guards every member below it.
  mutable std::mutex mu_;
  std::shared_ptr<platform::Process> process_;
  bool running_ = false;
  bool starting_ = false;
  WallTime startTime_{};
  // Set when the program is ending: no server starts after it.
  bool shuttingDown_ = false;
  // The build-and-run sequence, the output readers and the waiters. Declared last so that
  // its threads end before the state they use goes away.
  TaskGroup tasks_;
};

}  // namespace tollivan::server
