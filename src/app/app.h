#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/admin_gate.h"
#include "app/settings_file.h"
#include "app/shell_context.h"
#include "common/clock.h"
#include "common/interruptible_sleep.h"
#include "common/task_group.h"
#include "db/admin_database.h"
#include "platform/app_dirs.h"
#include "provision/env_file.h"
#include "provision/infrastructure.h"
#include "school/school_link.h"
#include "server/dashboard_log.h"
#include "server/status.h"
#include "server/supervisor.h"
#include "support/help_desk.h"
#include "update/updater.h"

namespace tollivan {

// The program: it owns the subsystems, wires each to what it needs, and starts the
// background tasks once the shell runs. The bindings reach the subsystems through it.
class App {
 public:
  // Shows a desktop notification: title and body.
  using Notifier = std::function<void(const std::string&, const std::string&)>;

  // Where the program keeps what outlives it. Given by whoever makes the program, never
  // taken from the environment here: a program made for a test keeps its settings and its
  // lock in the test's own directories, never in the user's.
  struct Places {
    std::string configDir;  // the settings file (settings.json)
    std::string stateDir;   // the server's output files and record, the lock, update marks

    // The user's own: $XDG_CONFIG_HOME/tollivan and $XDG_STATE_HOME/tollivan.
    static Places ofUser() { return {platform::configDirectory(), platform::stateDirectory()}; }
  };

  // `trust` is what this build trusts for its own updates (nothing: every update is
  // refused); `programArgs` are the program's arguments, which the installed version is
  // started with.
  explicit App(Places places, WallClock clock = systemWallClock(), Notifier notify = {},
               update::UpdateTrust trust = {}, std::vector<std::string> programArgs = {});
  // Waits for every task of the program; a running server runs on.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Records the shell context (events go to it) and, when not empty, the one backend tree
  // the program uses whatever the settings say. Called once, before any background task
  // starts.
  void attach(std::shared_ptr<ShellContext> context, std::string backendDir);
  // Called once by the shell when it runs: attaches it and starts the background tasks.
  void startup(std::shared_ptr<ShellContext> context);
  // Keeps the backend tree found from the working directory in the settings when none is
  // kept yet, and starts the background tasks without waiting for them. Called once, after
  // `attach`.
  void startBackgroundTasks();
  void ShowWindow();
  // The backend tree in use now: the attached one, else one in reach of the working
  // directory, else the one kept in the settings; "" when there is none.
  std::string backendDir() const;
  // Whether the shell can ask the user for a directory, and the asking (nullopt when
  // cancelled or impossible).
  bool canChooseDirectory() const;
  std::optional<std::string> ChooseBackendDir();
  // Ends everything of the program that runs on its own (a running server is left to run on)
  // and waits for it: afterwards nothing more reaches the shell context, so the shell may
  // go. Called by the shell before its transport ends; the destructor calls it again.
  void shutdown();

  server::DashboardLog& log() { return log_; }
  server::Supervisor& supervisor() { return supervisor_; }
  server::Probes& probes() { return probes_; }
  provision::Infrastructure& infrastructure() { return infrastructure_; }
  db::AdminDatabase& database() { return database_; }
  AdminGate& gate() { return gate_; }
  school::SchoolLink& schoolLink() { return schoolLink_; }
  support::HelpDesk& helpDesk() { return helpDesk_; }
  update::Updater& updater() { return updater_; }
  SettingsFile& settings() { return settings_; }
  const std::string& stateDir() const { return places_.stateDir; }

 private:
  update::UpdaterDeps updaterDeps(update::UpdateTrust trust, std::vector<std::string> programArgs);

  const Places places_;
  // The shell context; empty until startup stores it. Written once before any task runs.
  std::shared_ptr<ShellContext> ctx_;
  // The backend tree attached by the shell, or empty. Written once before any task runs.
  std::string backendDir_;
  SettingsFile settings_;

  server::DashboardLog log_;
  provision::EnvFile env_;
  provision::Infrastructure infrastructure_;
  server::Supervisor supervisor_;
  server::Probes probes_;
  db::AdminDatabase database_;
  AdminGate gate_;
  school::SchoolLink schoolLink_;
  support::HelpDesk helpDesk_;
  // The self-update and the sleep its waits use; the sleep is cut short when the App ends.
  InterruptibleSleep updateSleep_;
  update::Updater updater_;
  // The start-up tasks; declared last so that they end before anything they use.
  TaskGroup tasks_;
};

// Makes sure the program starts at login from where it is now, in `workingDir` (the backend
// tree's parent; "" for none). Best effort, silent.
void registerStartup(const std::string& workingDir);

}  // namespace tollivan
