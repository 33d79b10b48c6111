#include "server/supervisor.h"

#include <fmt/format.h>

#include <filesystem>
#include <thread>

#include "common/line_splitter.h"
#include "common/program_version.h"
#include "platform/environment.h"
#include "platform/hidden_proc_attr.h"
#include "platform/process.h"
#include "server/backend_contract.h"
#include "server/port_cleanup.h"
#include "server/port_probe.h"
#include "server/toolchain.h"

namespace tollivan::server {

namespace fs = std::filesystem;

Supervisor::Supervisor(Deps deps) : deps_(std::move(deps)) {}

Supervisor::~Supervisor() {
  shutdown();
  tasks_.joinAll();
}

void Supervisor::shutdown() {
  std::shared_ptr<platform::Process> process;
  {
    std::lock_guard lock(mu_);
    shuttingDown_ = true;
    process = process_;
  }
  // The output readers and the waiter end only when the server does.
  if (process) process->killTree();
}

ServerState Supervisor::state() const {
  std::lock_guard lock(mu_);
  return {running_, starting_, process_ ? process_->pid() : 0, startTime_};
}

Status Supervisor::StartServer() {
  {
    std::lock_guard lock(mu_);
    if (running_ || starting_) return ok();
    starting_ = true;
  }
  if (deps_.backendDir().empty()) {
    std::lock_guard lock(mu_);
    starting_ = false;
    return fail("backend directory not found");
  }
  deps_.log.clear();
  tasks_.spawn([this] { buildAndStart(); });
  return ok();
}

void Supervisor::buildAndStart() {
  // Whatever way the sequence ends, the next start request must be accepted.
  struct StartingGuard {
    Supervisor& supervisor;
    ~StartingGuard() {
      std::lock_guard lock(supervisor.mu_);
      supervisor.starting_ = false;
    }
  } startingGuard{*this};
  DashboardLog& log = deps_.log;

  deps_.prepareInfrastructure();

  log.emit("🧹 [DASHBOARD] 기존 프로세스 정리 중...");
  killPort5200();
  waitForPortCleared();

  if (Status provisioned = deps_.provisionEnv(); !provisioned) {
    log.emit("❌ [DASHBOARD] 설정 자동 구성 실패로 기동을 중단합니다: " +
             provisioned.error().text());
    return;
  }

  log.emit("🔨 [DASHBOARD] 백엔드 빌드 중... (첫 실행 시 시간이 걸릴 수 있습니다)");
  const std::string backendDir = deps_.backendDir();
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
    log.emit(fmt::format("❌ [DASHBOARD] 빌드 실패: {}\n{}", built.error().text(), buildOutput));
    return;
  }
  log.emit("✅ [DASHBOARD] 빌드 성공. 서버를 시작합니다...");

  platform::ProcessSpec server;
  server.program = serverPath;
  server.workingDir = backendDir;
  server.env = platform::currentEnvironment();
  server.env->push_back(fmt::format("{}={}", kVersionVariable, kCurrentVersion));
  server.output = platform::OutputMode::Separate;
  hiddenProcAttr(server);
  auto started = platform::Process::start(server);
  if (!started) {
    log.emit("❌ [DASHBOARD] 서버 실행 실패: " + started.error().text());
    return;
  }
  std::shared_ptr<platform::Process> process = std::move(*started);
  {
    std::lock_guard lock(mu_);
    if (shuttingDown_) {
      // The program is ending: a server started now would outlive it unwatched.
      process->killTree();
      (void)process->wait();
      return;
    }
    process_ = process;
    running_ = true;
    startTime_ = std::chrono::system_clock::now();
  }
  log.emit(fmt::format("🚀 [DASHBOARD] 서버 프로세스가 시작되었습니다 (PID: {})", process->pid()));

  tasks_.spawn([this, process] { readServerOutput(*process->out(), ""); });
  tasks_.spawn([this, process] { readServerOutput(*process->err(), "[STDERR] "); });
  tasks_.spawn([this, process] { waitForServer(process); });
}

void Supervisor::readServerOutput(platform::Pipe& pipe, const std::string& prefix) {
  LineSplitter splitter;
  auto write = [this, &prefix](const std::string& line) {
    if (prefix.empty()) {
      deps_.log.emit(line);
    } else {
      deps_.log.emit(prefix + line);
    }
  };
  char buffer[4096];
  for (;;) {
    Result<std::size_t> n = pipe.read(buffer, sizeof buffer);
    if (!n || *n == 0) break;
    splitter.feed(std::string_view(buffer, *n), write);
  }
  splitter.finish(write);
}

void Supervisor::waitForServer(const std::shared_ptr<platform::Process>& process) {
  if (Status ended = process->wait(); !ended) {
    deps_.log.emit("❌ [DASHBOARD] 서버 프로세스가 종료되었습니다: " + ended.error().text());
  } else {
    deps_.log.emit("🛑 [DASHBOARD] 서버 프로세스가 정상 종료되었습니다.");
  }
  {
    // A stop followed by a new start may already have replaced this process; the
    // waiter clears the state only if it still owns it.
    std::lock_guard lock(mu_);
    if (process_ == process) {
      running_ = false;
      process_.reset();
    }
  }
  deps_.onStopped();
}

Status Supervisor::StopServer() {
  std::shared_ptr<platform::Process> process;
  {
    std::lock_guard lock(mu_);
    process = process_;
  }
  if (process) process->killTree();
  killPort5200();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard lock(mu_);
    running_ = false;
    process_.reset();
  }
  deps_.log.emit("🛑 [DASHBOARD] 서버를 중지했습니다.");
  return ok();
}

}  // namespace tollivan::server
