#include <fmt/format.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "platform/environment.h"
#include "platform/hidden_proc_attr.h"
#include "platform/process.h"
#include "server/backend_contract.h"
#include "server/line_splitter.h"
#include "server/port_cleanup.h"
#include "server/port_probe.h"
#include "server/toolchain.h"
#include "update/version.h"

namespace tollivan {

namespace fs = std::filesystem;

Status App::StartServer() {
  {
    std::lock_guard lock(serverLock);
    if (isRunning || isStarting) return ok();
    isStarting = true;
  }
  if (backendDir.empty()) {
    std::lock_guard lock(serverLock);
    isStarting = false;
    return fail("backend directory not found");
  }
  {
    std::lock_guard lock(serverLock);
    logs.clear();
  }
  tasks_.spawn([this] { buildAndStart(); });
  return ok();
}

void App::buildAndStart() {
  // Whatever way the sequence ends, the next start request must be accepted.
  struct StartingGuard {
    App& app;
    ~StartingGuard() {
      std::lock_guard lock(app.serverLock);
      app.isStarting = false;
    }
  } startingGuard{*this};

  ensureLocalInfra();

  emitLog("🧹 [DASHBOARD] 기존 프로세스 정리 중...");
  killPort5200();
  waitForPortCleared();

  if (Status provisioned = ensureLocalEnv(); !provisioned) {
    emitLog("❌ [DASHBOARD] 설정 자동 구성 실패로 기동을 중단합니다: " + provisioned.error().text());
    return;
  }

  emitLog("🔨 [DASHBOARD] 백엔드 빌드 중... (첫 실행 시 시간이 걸릴 수 있습니다)");
  const std::string serverPath = (fs::path(backendDir) / kServerProgram).string();
  ensureShimsDirOnPath();

  platform::ProcessSpec build;
  build.program = chooseGoToolchain();
  build.args = {"build", "-o", serverPath, kServerPackage};
  build.workingDir = backendDir;
  build.output = platform::OutputMode::Merged;
  hiddenProcAttr(build);
  std::string buildOutput;
  if (Status built = platform::runAndCollect(build, buildOutput); !built) {
    emitLog(fmt::format("❌ [DASHBOARD] 빌드 실패: {}\n{}", built.error().text(), buildOutput));
    return;
  }
  emitLog("✅ [DASHBOARD] 빌드 성공. 서버를 시작합니다...");

  platform::ProcessSpec server;
  server.program = serverPath;
  server.workingDir = backendDir;
  server.env = platform::currentEnvironment();
  server.env->push_back(fmt::format("{}={}", kVersionVariable, kCurrentVersion));
  server.output = platform::OutputMode::Separate;
  hiddenProcAttr(server);
  auto started = platform::Process::start(server);
  if (!started) {
    emitLog("❌ [DASHBOARD] 서버 실행 실패: " + started.error().text());
    return;
  }
  std::shared_ptr<platform::Process> process = std::move(*started);
  {
    std::lock_guard lock(serverLock);
    if (shuttingDown_) {
      // The program is ending: a server started now would outlive it unwatched.
      process->killTree();
      (void)process->wait();
      return;
    }
    serverCmd = process;
    isRunning = true;
    startTime = std::chrono::system_clock::now();
  }
  emitLog(fmt::format("🚀 [DASHBOARD] 서버 프로세스가 시작되었습니다 (PID: {})", process->pid()));

  tasks_.spawn([this, process] { readServerOutput(*process->out(), ""); });
  tasks_.spawn([this, process] { readServerOutput(*process->err(), "[STDERR] "); });
  tasks_.spawn([this, process] { waitForServer(process); });
}

void App::readServerOutput(platform::Pipe& pipe, const std::string& prefix) {
  LineSplitter splitter;
  auto log = [this, &prefix](const std::string& line) {
    if (prefix.empty()) {
      emitLog(line);
    } else {
      emitLog(prefix + line);
    }
  };
  char buffer[4096];
  for (;;) {
    Result<std::size_t> n = pipe.read(buffer, sizeof buffer);
    if (!n || *n == 0) break;
    splitter.feed(std::string_view(buffer, *n), log);
  }
  splitter.finish(log);
}

void App::waitForServer(const std::shared_ptr<platform::Process>& process) {
  if (Status ended = process->wait(); !ended) {
    emitLog("❌ [DASHBOARD] 서버 프로세스가 종료되었습니다: " + ended.error().text());
  } else {
    emitLog("🛑 [DASHBOARD] 서버 프로세스가 정상 종료되었습니다.");
  }
  {
    // A stop followed by a new start may already have replaced this process; the
    // waiter clears the state only if it still owns it.
    std::lock_guard lock(serverLock);
    if (serverCmd == process) {
      isRunning = false;
      serverCmd.reset();
    }
  }
  if (ctx) ctx->emit("server-stopped", {});
}

Status App::StopServer() {
  std::shared_ptr<platform::Process> process;
  {
    std::lock_guard lock(serverLock);
    process = serverCmd;
  }
  if (process) process->killTree();
  killPort5200();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard lock(serverLock);
    isRunning = false;
    serverCmd.reset();
  }
  emitLog("🛑 [DASHBOARD] 서버를 중지했습니다.");
  return ok();
}

}  // namespace tollivan
