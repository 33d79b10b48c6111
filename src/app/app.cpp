#include "app/app.h"

#include "common/backend_dir.h"
#include "platform/process.h"
#include "server/port_cleanup.h"

namespace tollivan {

App::App(WallClock clock) : clock_(std::move(clock)) {}

App::~App() {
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
}

void App::ShowWindow() {
  if (ctx) ctx->showWindow();
}

}  // namespace tollivan
