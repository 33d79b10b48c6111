#include "server/supervisor.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <optional>
#include <thread>

#include "common/program_version.h"
#include "platform/app_dirs.h"
#include "platform/environment.h"
#include "platform/hidden_proc_attr.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "server/backend_contract.h"
#include "server/backend_tree_access.h"
#include "server/output_follower.h"
#include "server/port_cleanup.h"
#include "server/port_probe.h"
#include "server/server_record.h"
#include "server/toolchain.h"

namespace tollivan::server {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kStopGrace = 5s;
constexpr auto kWatchEvery = 10s;
constexpr auto kHangAfter = 60s;
constexpr std::uint64_t kLowDisk = 1024ull * 1024 * 1024;
constexpr std::size_t kRefillLines = 1000;

std::string holderText(const platform::PortHolder& holder) {
  if (holder.pid == 0) return holder.user;
  return fmt::format("{} ({}, PID {})", holder.user, holder.program, holder.pid);
}

}  // namespace

bool Supervisor::realSleep(std::chrono::milliseconds span, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any wake;
  std::unique_lock lock(mu);
  return !wake.wait_for(lock, stop, span, [] { return false; }) && !stop.stop_requested();
}

Supervisor::Supervisor(Deps deps) : deps_(std::move(deps)) {
  if (!deps_.portAnswers) deps_.portAnswers = [] { return checkPort("5200"); };
}

Supervisor::~Supervisor() {
  shutdown();
  tasks_.joinAll();
}

std::string Supervisor::stdoutPath() const {
  return (fs::path(deps_.stateDir) / "server-stdout.log").string();
}

std::string Supervisor::stderrPath() const {
  return (fs::path(deps_.stateDir) / "server-stderr.log").string();
}

std::string Supervisor::recordPath() const {
  return (fs::path(deps_.stateDir) / "server.json").string();
}

void Supervisor::shutdown() {
  std::shared_ptr<platform::Process> build;
  {
    std::lock_guard lock(mu_);
    shuttingDown_ = true;
    build = build_;
    run_.request_stop();
    detach_.request_stop();
  }
  if (build) build->killTree();
}

void Supervisor::join() {
  tasks_.joinAll();
}

void Supervisor::cancelRun() {
  run_.request_stop();
  run_ = std::stop_source();
}

ServerState Supervisor::state() const {
  std::lock_guard lock(mu_);
  return {running_, starting_, process_ ? process_->pid() : 0, startTime_};
}

void Supervisor::syncAwake() {
  std::lock_guard hold(awakeMu_);
  bool running = false;
  {
    std::lock_guard lock(mu_);
    running = running_;
  }
  if (!running) {
    awake_.reset();
  } else if (!awake_ && deps_.holdAwake) {
    awake_ = deps_.holdAwake();
  }
}

Status Supervisor::StartServer() {
  return start(/*keepLog=*/false);
}

Status Supervisor::start(bool keepLog) {
  std::stop_token run;
  {
    std::lock_guard lock(mu_);
    // Once the program is ending nothing starts: no thread would be left to watch it.
    if (running_ || starting_ || shuttingDown_) return ok();
    starting_ = true;
    cancelRun();
    // A stop while the sequence runs ends this run: the sequence gives up where it is.
    run = run_.get_token();
  }
  const std::string backendDir = deps_.backendDir();
  Status usable =
      backendDir.empty() ? fail("backend directory not found") : checkBackendTreeAccess(backendDir);
  if (!usable) {
    std::lock_guard lock(mu_);
    starting_ = false;
    return usable;
  }
  if (!keepLog) deps_.log.clear();
  tasks_.spawn([this, run] { buildAndStart(run); });
  return ok();
}

bool Supervisor::portIsFree() {
  const auto holders = platform::tcpPortHolders(kServerPort);
  if (holders.empty()) return true;
  std::string names;
  for (const auto& holder : holders) {
    if (!names.empty()) names += ", ";
    names += holderText(holder);
  }
  deps_.log.emit(
      fmt::format("⚠️ [DASHBOARD] 포트 {}을 다른 프로그램이 사용 중입니다: {}",
                  kServerPort, names));
  return false;
}

void Supervisor::buildAndStart(std::stop_token run) {
  // Whatever way the sequence ends, the next start request must be accepted.
  struct StartingGuard {
    Supervisor& supervisor;
    ~StartingGuard() {
      std::lock_guard lock(supervisor.mu_);
      supervisor.starting_ = false;
    }
  } startingGuard{*this};
  DashboardLog& log = deps_.log;

  if (auto warning = groupWritableWarning(deps_.backendDir())) log.emit(*warning);
  deps_.prepareInfrastructure();
  if (run.stop_requested()) return;

  log.emit("🧹 [DASHBOARD] 기존 프로세스 정리 중...");
  killPort5200(deps_.backendDir());
  waitForPortCleared();
  // What the cleanup could not end belongs to another user or the system: a build would
  // only end in a server that cannot listen.
  if (!portIsFree() || run.stop_requested()) return;

  if (Status provisioned = deps_.provisionEnv(); !provisioned) {
    log.emit("❌ [DASHBOARD] 설정 자동 구성 실패로 기동을 중단합니다: " +
             provisioned.error().text());
    return;
  }

  const std::string backendDir = deps_.backendDir();
  const std::string serverPath = serverProgramPath(backendDir);
  ensureShimsDirOnPath();
  // A Go older than go.mod asks for builds the backend wrongly or fails in words the staff
  // cannot act on.
  const GoChoice go = chooseGoToolchain(backendDir, deps_.goSearchRoot);
  if (go.unmet()) {
    log.emit(goTooOldMessage(go));
    return;
  }
  log.emit("🔨 [DASHBOARD] 백엔드 빌드 중... (첫 실행 시 시간이 걸릴 수 있습니다)");

  platform::ProcessSpec build;
  // Without any go the start fails, and its error says so.
  build.program = go.go.value_or("go");
  build.args = {"build", "-o", serverPath, kServerPackage};
  build.workingDir = backendDir;
  // The toolchain line of go.mod would otherwise make the go command download another Go.
  build.env = localToolchainEnvironment();
  build.output = platform::OutputMode::Merged;
  hiddenProcAttr(build);
  auto started = platform::Process::start(build);
  if (!started) {
    log.emit(fmt::format("❌ [DASHBOARD] 빌드 실패: {}\n", started.error().text()));
    return;
  }
  std::shared_ptr<platform::Process> builder = std::move(*started);
  {
    std::lock_guard lock(mu_);
    build_ = builder;
    if (shuttingDown_ || run.stop_requested()) builder->killTree();
  }
  std::string buildOutput;
  char buffer[8192];
  for (;;) {
    auto count = builder->out()->read(buffer, sizeof buffer);
    if (!count || *count == 0) break;
    buildOutput.append(buffer, *count);
  }
  Status built = builder->wait();
  {
    std::lock_guard lock(mu_);
    build_.reset();
    if (shuttingDown_ || run.stop_requested()) return;
  }
  if (!built) {
    log.emit(fmt::format("❌ [DASHBOARD] 빌드 실패: {}\n{}", built.error().text(), buildOutput));
    return;
  }
  log.emit("✅ [DASHBOARD] 빌드 성공. 서버를 시작합니다...");
  (void)launch(serverPath, backendDir, run);
}

void Supervisor::warnOnLowDisk() {
  auto free = platform::freeBytes(deps_.stateDir);
  if (free && *free < kLowDisk) {
    deps_.log.emit(fmt::format(
        "⚠️ [DASHBOARD] 서버 로그를 저장하는 디스크의 여유 공간이 1GB보다 "
        "적습니다 "
        "({}MB 남음): {}",
        *free / (1024 * 1024), deps_.stateDir));
  }
}

bool Supervisor::launch(const std::string& serverPath, const std::string& backendDir,
                        std::optional<std::stop_token> retryOf) {
  if (Status made = platform::makePrivateDirectory(deps_.stateDir); !made) {
    deps_.log.emit("❌ [DASHBOARD] 서버 실행 실패: " + made.error().text());
    return false;
  }
  warnOnLowDisk();
  // Files grown past their limit over earlier runs are set aside now, while nothing writes.
  for (const std::string& file : {stdoutPath(), stderrPath()}) {
    std::error_code ec;
    if (fs::file_size(file, ec) >= OutputFollower::kRotateAt && !ec) {
      fs::rename(file, file + ".1", ec);
    }
  }

  platform::ProcessSpec server;
  server.program = serverPath;
  server.workingDir = backendDir;
  server.env = platform::currentEnvironment();
  server.env->push_back(fmt::format("{}={}", kVersionVariable, programVersion()));
  server.output = platform::OutputMode::Files;
  server.stdoutFile = stdoutPath();
  server.stderrFile = stderrPath();
  server.ownSession = true;
  hiddenProcAttr(server);
  // Followed from the files' present ends: what earlier runs wrote is not shown again.
  auto follower = std::make_shared<OutputFollower>(
      deps_.log,
      std::vector<OutputFollower::Stream>{{stdoutPath(), ""}, {stderrPath(), "[STDERR] "}});
  auto started = platform::Process::start(server);
  if (!started) {
    deps_.log.emit("❌ [DASHBOARD] 서버 실행 실패: " + started.error().text());
    return false;
  }
  std::shared_ptr<platform::Process> process = std::move(*started);
  std::stop_token run;
  {
    std::lock_guard lock(mu_);
    // The program is ending, or the restart this is was cancelled meanwhile: a server
    // started now would run unwatched or against the user's stop.
    if (shuttingDown_ || (retryOf && retryOf->stop_requested())) {
      process->killTree();
      (void)process->wait();
      return false;
    }
    process_ = process;
    running_ = true;
    startTime_ = std::chrono::system_clock::now();
    startSteady_ = deps_.now();
    // A restart keeps the run it belongs to; a new start begins a run of its own.
    run = retryOf ? *retryOf : run_.get_token();
  }
  syncAwake();
  const auto ticks = platform::processStartTicks(process->pid());
  (void)writeServerRecord(
      recordPath(), {process->pid(), ticks.value_or(0), std::string(programVersion()), backendDir,
                     std::chrono::system_clock::to_time_t(startTime_)});
  deps_.log.emit(
      fmt::format("🚀 [DASHBOARD] 서버 프로세스가 시작되었습니다 (PID: {})", process->pid()));
  // The waiter holds the only reference to the follower, so that the follower's last
  // lines are in the log before the end is.
  tasks_.spawn([this, process, follower = std::move(follower), run]() mutable {
    waitForServer(process, std::move(follower), run);
  });
  tasks_.spawn([this, process, run] { watchServer(process, run); });
  return true;
}

void Supervisor::waitForServer(std::shared_ptr<platform::Process> process,
                               std::shared_ptr<OutputFollower> follower, std::stop_token run) {
  std::optional<Status> ended = process->waitUntilStopped(detach_.get_token());
  if (!ended) {
    // The program is ending: the server runs on, and a later run takes it up again.
    process->release();
    return;
  }
  const std::string lastError = follower->lastLine("[STDERR] ");
  // The follower reads what is left before the end is logged.
  follower.reset();
  if (!*ended) {
    deps_.log.emit("❌ [DASHBOARD] 서버 프로세스가 종료되었습니다: " + ended->error().text());
  } else {
    deps_.log.emit("🛑 [DASHBOARD] 서버 프로세스가 정상 종료되었습니다.");
  }
  bool askedFor = false;
  SteadyTime startedAt{};
  {
    // A stop followed by a new start may already have replaced this process; the
    // waiter clears the state only if it still owns it.
    std::lock_guard lock(mu_);
    const bool current = process_ == process;
    if (current) {
      running_ = false;
      process_.reset();
      removeServerRecord(recordPath());
    }
    askedFor = !current || stopping_ == process || shuttingDown_;
    if (stopping_ == process) stopping_.reset();
    startedAt = startSteady_;
  }
  syncAwake();
  deps_.onStopped();
  if (askedFor || run.stop_requested() || !deps_.autoRestart()) return;

  RestartPolicy::Decision next;
  {
    std::lock_guard lock(mu_);
    next = policy_.onUnexpectedEnd(startedAt, deps_.now());
  }
  if (deps_.notify) deps_.notify("narveli 서버가 예기치 않게 종료되었습니다", lastError);
  if (next.slowingDown) {
    deps_.log.emit("⏳ [DASHBOARD] 서버가 10분 안에 5번 종료되어 5분마다 다시 시도합니다");
  } else {
    deps_.log.emit(
        fmt::format("🔁 [DASHBOARD] 서버가 예기치 않게 종료되어 {}초 후 다시 시작합니다 ({}번째)",
                    next.delay.count(), next.attempt));
  }
  if (!deps_.sleep(next.delay, run)) return;
  {
    std::lock_guard lock(mu_);
    if (running_ || starting_ || shuttingDown_ || run.stop_requested()) return;
  }
  const std::string backendDir = deps_.backendDir();
  (void)launch(serverProgramPath(backendDir), backendDir, run);
}

void Supervisor::watchServer(std::shared_ptr<platform::Process> process, std::stop_token run) {
  // Ends with the run, with the program, and with the process.
  std::stop_source mine;
  std::stop_callback onRun(run, [&] { mine.request_stop(); });
  std::stop_callback onDetach(detach_.get_token(), [&] { mine.request_stop(); });
  bool listened = false;
  SteadyTime lastAnswer{};
  while (deps_.sleep(kWatchEvery, mine.get_token())) {
    {
      std::lock_guard lock(mu_);
      if (process_ != process || stopping_ == process) return;
    }
    if (deps_.portAnswers()) {
      listened = true;
      lastAnswer = deps_.now();
      continue;
    }
    if (listened && deps_.now() - lastAnswer >= kHangAfter) {
      deps_.log.emit(
          "⚠️ [DASHBOARD] 서버가 60초 동안 응답하지 않아 다시 시작합니다");
      process->terminateTree(kStopGrace);
      return;
    }
  }
}

Status Supervisor::StopServer() {
  std::shared_ptr<platform::Process> process;
  std::shared_ptr<platform::Process> build;
  {
    std::lock_guard lock(mu_);
    process = process_;
    stopping_ = process;
    // A start under way gives up: its build ends now, and no server follows it.
    build = build_;
    cancelRun();
  }
  if (build) build->killTree();
  if (process) process->terminateTree(kStopGrace);
  killPort5200(deps_.backendDir());
  {
    std::lock_guard lock(mu_);
    running_ = false;
    if (process_ == process) process_.reset();
  }
  syncAwake();
  removeServerRecord(recordPath());
  deps_.log.emit("🛑 [DASHBOARD] 서버를 중지했습니다.");
  return ok();
}

void Supervisor::fillLogFromFiles() {
  // Half of the log for each file, and what one leaves unused for the other. The lines carry
  // the time they are read, and the order between the two files is lost.
  const auto out = lastLinesOfFile(stdoutPath(), kRefillLines);
  const auto err = lastLinesOfFile(stderrPath(), kRefillLines);
  const std::size_t errTake = std::min(
      err.size(), std::max(kRefillLines / 2, kRefillLines - std::min(out.size(), kRefillLines)));
  const std::size_t outTake = std::min(out.size(), kRefillLines - errTake);
  for (std::size_t i = out.size() - outTake; i < out.size(); ++i) deps_.log.emit(out[i]);
  for (std::size_t i = err.size() - errTake; i < err.size(); ++i)
    deps_.log.emit("[STDERR] " + err[i]);
}

bool Supervisor::reattach() {
  const auto record = readServerRecord(recordPath());
  std::vector<int> tree;
  bool alive = false;
  if (record) {
    alive = platform::processStartTicks(record->pid) == record->startTicks;
    if (alive) {
      tree = platform::processTree(record->pid);
      const auto listeners = platform::pidsListeningOnTcpPort(kServerPort);
      alive = std::any_of(listeners.begin(), listeners.end(), [&](int pid) {
        return std::find(tree.begin(), tree.end(), pid) != tree.end();
      });
    }
  }
  std::shared_ptr<platform::Process> process;
  if (alive) {
    auto adopted = platform::Process::adopt(record->pid, record->startTicks);
    if (adopted) process = std::move(*adopted);
  }
  if (!process) {
    removeServerRecord(recordPath());
    // A server left over from an earlier run would keep the port.
    killPort5200(deps_.backendDir());
    return false;
  }
  // Everything else on the port goes; the recorded server and its tree stay.
  killPort5200(deps_.backendDir(), tree);

  fillLogFromFiles();
  auto follower = std::make_shared<OutputFollower>(
      deps_.log,
      std::vector<OutputFollower::Stream>{{stdoutPath(), ""}, {stderrPath(), "[STDERR] "}});
  std::stop_token run;
  {
    std::lock_guard lock(mu_);
    if (shuttingDown_ || running_ || starting_) {
      process->release();
      return false;
    }
    process_ = process;
    running_ = true;
    startTime_ = std::chrono::system_clock::from_time_t(record->startedAt);
    startSteady_ = deps_.now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::system_clock::now() - startTime_);
    run = run_.get_token();
  }
  syncAwake();
  deps_.log.emit(
      fmt::format("🔗 [DASHBOARD] 실행 중인 서버에 다시 연결했습니다 (PID: {})", process->pid()));
  // The waiter holds the only reference to the follower, so that the follower's last
  // lines are in the log before the end is.
  tasks_.spawn([this, process, follower = std::move(follower), run]() mutable {
    waitForServer(process, std::move(follower), run);
  });
  tasks_.spawn([this, process, run] { watchServer(process, run); });

  if (record->version != programVersion()) {
    // The server carries the version of the program that started it.
    deps_.log.emit(
        fmt::format("🔄 [DASHBOARD] 이전 버전({})이 시작한 서버를 이 버전({})으로 다시 시작합니다",
                    record->version, programVersion()));
    (void)StopServer();
    (void)start(/*keepLog=*/true);
  }
  return true;
}

}  // namespace tollivan::server
