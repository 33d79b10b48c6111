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
#include "common/task_group.h"
#include "db/documents.h"
#include "db/users.h"
#include "server/status.h"
#include "support/help_request.h"

namespace tollivan {

namespace platform {
class Pipe;
class Process;
}  // namespace platform

// The one application object. The page calls its public operations by name; the
// subsystems implement them in their own folders.
class App {
 public:
  explicit App(WallClock clock = systemWallClock());
  // Ends a running server and waits for every task of the App.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- dashboard log ---
  // Stores one time-stamped line and sends it to the page as "server-log" once ctx is set.
  void emitLog(const std::string& message);
  std::vector<std::string> GetLogs();
  void ClearLogs();

  // --- supervisor ---
  // Accepts a start request and answers at once; the build and run go on in the background.
  Status StartServer();
  // Ends the server, its descendants and any leftover on port 5200.
  Status StopServer();
  void buildAndStart();

  // --- probes ---
  ServerStatus GetStatus();
  std::string GetLocalIP();
  DependencyStatus CheckDependencies();

  // --- provisioning ---
  // Creates .env from its template with fresh secrets, or completes a missing key.
  Status ensureLocalEnv();
  // Starts Redis and MinIO when their ports are closed and their programs are installed.
  void ensureLocalInfra();
  // Installs and starts every prerequisite with the carried installation script, streaming
  // its lines into the dashboard log; returns when the script has ended, which can take
  // minutes. One run at a time: a call during a run is refused at once.
  Status InstallAndStartWithScoop();

  // --- database ---
  // Each opens its own connection with the .env of the backend tree found at the call, and
  // closes it before it returns. Listings answer none (null) when nothing matches.
  Result<DBUserList> GetDBUsers();
  Result<DBUserList> GetInactiveDBUsers();
  Status DeleteDBUser(const std::string& id);
  Status DeactivateMultipleDBUsers(const std::vector<std::string>& ids);
  Status ReactivateDBUser(const std::string& id);
  Status HardDeleteDBUser(const std::string& id);
  Status HardDeleteAllInactiveUsers();
  Status ResetDBUserPassword(const std::string& id, const std::string& newPassword);
  Status UpdateDBUserPosition(const std::string& id, const std::string& position);
  Status UpdateDBUserRole(const std::string& id, const std::string& role);
  Result<DBKnowledgeDocList> GetDBKnowledgeDocs();
  Status DeleteDBKnowledgeDoc(const std::string& id);
  Result<DBAnnouncementList> GetDBAnnouncements();
  Status DeleteDBAnnouncement(const std::string& id);
  Result<bool> VerifyAdminPassword(const std::string& password);
  Result<std::string> GetSchoolName();

  // --- school and help requests ---
  // Checks the school account with the central service and binds the local database to the
  // school it names: "학교 연동 성공: <name> (<code>)".
  Result<std::string> SchoolLoginAndConnect(const std::string& loginId,
                                            const std::string& password);
  // The primary monitor as "data:image/png;base64,...".
  Result<std::string> CaptureScreenshot();
  // Stores the request in the local database and posts a copy to the central service in the
  // background; the answer says only whether the local row was stored.
  Status SendHelpRequest(const support::HelpRequestData& data);

  // --- version ---
  std::string GetAppVersion();
  void OpenExternalURL(const std::string& url);

  // --- shell ---
  // Records the shell context. Written once before any background task starts.
  void setContext(std::shared_ptr<ShellContext> context) { ctx = std::move(context); }
  // Called once by the shell when it runs: stores the context, finds the backend tree and
  // starts the background tasks without waiting for them.
  void startup(std::shared_ptr<ShellContext> context);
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
  // Turns one output stream of the server into log lines, with `prefix` before each.
  void readServerOutput(platform::Pipe& pipe, const std::string& prefix);
  // Logs the end of the server process and clears the state if it still owns it.
  void waitForServer(const std::shared_ptr<platform::Process>& process);

  // Collaborators, not state: the source of the log's time stamps, and the threads of
  // the build-and-run sequence, the output readers and the waiters.
  WallClock clock_;
  TaskGroup tasks_;
  // Set (under serverLock) when the App is being destroyed: no server starts after it.
  bool shuttingDown_ = false;
};

// Makes sure the program starts at login from where it is now. Best effort, silent.
void registerStartup();

// Creates the one App with an empty log and every other field empty, false or none.
std::unique_ptr<App> NewApp();

}  // namespace tollivan
