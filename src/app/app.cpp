#include "app/app.h"

#include <cstdio>

#include "common/backend_dir.h"
#include "platform/autostart.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "school/central_addresses.h"
#include "server/port_cleanup.h"
#include "update/updater.h"

namespace tollivan {

App::App(WallClock clock) : clock_(std::move(clock)) {
  update::UpdaterDeps deps;
  deps.now = [] { return std::chrono::system_clock::now(); };
  deps.sleep = [this](update::Nanos span) { return updateSleep_.sleepFor(span); };
  // The process log: standard error, each line stamped with the local date and time.
  deps.log = [](const std::string& message) {
    const std::string line =
        update::processLogPrefix(std::chrono::system_clock::now()) + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
  deps.backendDir = [this] { return backendDir; };
  deps.manifestURL = [] { return school::hostedSyncURL() + "/api/update/server/latest"; };
  deps.tempDir = platform::temporaryDirectory();
  deps.programPath = platform::resolvedProgramPath();
  deps.pid = platform::currentProcessId();
  deps.quit = [this] {
    if (ctx) ctx->quit();
  };
  deps.spawn = [this](std::function<void()> task) { tasks_.spawn(std::move(task)); };
  updater_ = std::make_unique<update::Updater>(std::move(deps));
}

void App::CheckForUpdate(bool applyDelay) {
  updater_->CheckForUpdate(applyDelay);
}

App::~App() {
  updateSleep_.interrupt();
  std::shared_ptr<platform::Process> process;
  {
    std::lock_guard lock(serverLock);
    shuttingDown_ = true;
    process = serverCmd;
  }
  // The output readers and the waiter end only when the server does.
  if (process) process->killTree();
  tasks_.joinAll();
}

std::unique_ptr<App> NewApp() {
  return std::make_unique<App>();
}

void App::startup(std::shared_ptr<ShellContext> context) {
  setContext(std::move(context));
  backendDir = findBackendDir();
  tasks_.spawn([] { registerStartup(); });
  // A server left over from an earlier run would keep the port.
  tasks_.spawn([] { killPort5200(); });
  tasks_.spawn([this] { updater_->CheckForUpdate(true); });
  tasks_.spawn([this] { updater_->scheduleNightlyUpdateCheck(); });
}

void App::ShowWindow() {
  if (ctx) ctx->showWindow();
}

}  // namespace tollivan
