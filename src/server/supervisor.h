#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/error.h"
#include "common/task_group.h"
#include "server/dashboard_log.h"
#include "server/restart_policy.h"

namespace tollivan::platform {
class Process;
}  // namespace tollivan::platform

namespace tollivan::server {

class OutputFollower;

// What the supervisor's state looks like from outside at one moment.
struct ServerState {
  bool running = false;
  bool starting = false;
  int pid = 0;  // 0 while no server runs
  WallTime startTime{};
};

// The backend server's one owner: the start sequence (infrastructure, port cleanup, .env,
// build, run), the running process with its output and its watch, the restarts after an
// unexpected end, and the stop. The server runs in a session of its own with its output in
// files, so it outlives the program; a later run takes it up again (reattach).
class Supervisor {
 public:
  // Waits `span` unless `stop` is requested first; false when it was.
  using Sleep = std::function<bool(std::chrono::milliseconds span, std::stop_token stop)>;

  struct Deps {
    // The dashboard log the sequence and the server's output are written to.
    DashboardLog& log;
    // The backend tree to build and run; empty when there is none.
    std::function<std::string()> backendDir;
    // Where the server's output files and its record are kept (made 0700 when needed).
    std::string stateDir;
    // Starts the local Redis and MinIO when they are down (best effort).
    std::function<void()> prepareInfrastructure = [] {};
    // Makes sure the tree's .env is complete; a failure ends the start.
    std::function<Status()> provisionEnv = [] { return ok(); };
    // Told when the server process has ended and its last lines are in the log.
    std::function<void()> onStopped = [] {};
    // Whether a server that ended by itself is started again.
    std::function<bool()> autoRestart = [] { return true; };
    // A desktop notification: title and body.
    std::function<void(const std::string&, const std::string&)> notify = {};
    // The clock and the waits of the back-off and the hang watch.
    std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); };
    Sleep sleep = realSleep;
    // Whether something accepts a connection on the server's port.
    std::function<bool()> portAnswers = {};
    // Keeps the PC from sleeping: the answer is held while a server runs and dropped when it
    // ends; an empty answer means nothing is held (and the next change of state tries again).
    std::function<std::shared_ptr<void>()> holdAwake = {};
    // Where Go toolchains are installed side by side (go-1.19, go-1.23).
    std::string goSearchRoot = "/usr/lib";
  };

  static bool realSleep(std::chrono::milliseconds span, std::stop_token stop);

  explicit Supervisor(Deps deps);
  // Lets a running server run on (see shutdown) and waits for every thread.
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Accepts a start request and answers at once; the build and run go on in the background.
  // Cancels a pending restart.
  Status StartServer();
  // Ends the server politely (SIGTERM, then SIGKILL after 5 s), its descendants and any
  // leftover on port 5200. Cancels a pending restart.
  Status StopServer();
  // The program is ending: a build under way is ended, nothing starts any more, and a
  // running server is left to run on. The threads are joined by join or the destructor.
  void shutdown();
  // After shutdown: waits for every thread; nothing is logged after it returns.
  void join();
  // At start-up: takes up the server an earlier run recorded when it is still alive and
  // holds the port (restarting it once when an older version started it); otherwise ends
  // whatever holds the port, as a fresh start would. True when a server was taken up.
  bool reattach();

  ServerState state() const;

  // The files of the server's output and its record.
  std::string stdoutPath() const;
  std::string stderrPath() const;
  std::string recordPath() const;

 private:
  Status start(bool keepLog);
  // The start sequence of the run `run`; it gives up once that run is cancelled.
  void buildAndStart(std::stop_token run);
  // Starts the built server and its waiter and watch. False when it could not start.
  // `retryOf`: the run a start or a restart belongs to; nothing starts once it is cancelled.
  bool launch(const std::string& serverPath, const std::string& backendDir,
              std::optional<std::stop_token> retryOf = std::nullopt);
  // Follows the process's end: the last lines, the state, and a restart when it was not
  // asked for.
  void waitForServer(std::shared_ptr<platform::Process> process,
                     std::shared_ptr<OutputFollower> follower, std::stop_token run);
  // Ends a server that has stopped taking connections.
  void watchServer(std::shared_ptr<platform::Process> process, std::stop_token run);
  // Cancels a pending restart and the watch of the current run. Caller holds mu_.
  void cancelRun();
  // Whether the holders of the port leave it free; logs who holds it when not.
  bool portIsFree();
  void fillLogFromFiles();
  void warnOnLowDisk();
  // Holds the wake lock while a server runs and drops it once none does. Called after every
  // change of `running_`, outside mu_: taking the lock may wait on the system bus.
  void syncAwake();

  Deps deps_;
  // Guards every member below it.
  mutable std::mutex mu_;
  std::shared_ptr<platform::Process> process_;
  bool running_ = false;
  bool starting_ = false;
  WallTime startTime_{};
  SteadyTime startSteady_{};
  // The build under way, ended when the program ends.
  std::shared_ptr<platform::Process> build_;
  // The process StopServer is ending: its end was asked for.
  std::shared_ptr<platform::Process> stopping_;
  // The current run: a restart waiting for its back-off and the hang watch stop with it.
  std::stop_source run_;
  // Requested when the program ends: the waiters let their servers run on.
  std::stop_source detach_;
  RestartPolicy policy_;
  // Set when the program is ending: no server starts after it.
  bool shuttingDown_ = false;

  // Guards awake_, and makes the changes of the wake lock follow each other in order.
  std::mutex awakeMu_;
  std::shared_ptr<void> awake_;
  // The build-and-run sequence, the waiters and the watches. Declared last so that its
  // threads end before the state they use goes away.
  TaskGroup tasks_;
};

}  // namespace tollivan::server
