#include "app/app.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/backend_dir.h"
#include "platform/allocator.h"
#include "platform/autostart.h"
#include "platform/environment.h"
#include "platform/process_image.h"
#include "platform/sleep_inhibitor.h"
#include "school/central_addresses.h"
#include "school/school_login.h"

namespace tollivan {

App::App(Places places, WallClock clock, Notifier notify, update::UpdateTrust trust,
         std::vector<std::string> programArgs)
    : places_(std::move(places)),
      settings_((std::filesystem::path(places_.configDir) / "settings.json").string()),
      log_(std::move(clock),
           [this](std::span<const std::string_view> lines) {
             // Each line stays one "server-log" event; a read's worth travels together. The
             // server's output can hold anyone's personal data: behind the lock it is only
             // kept, and the page fetches it with GetLogs once the lock opens.
             if (ctx_ && !gate_.closed()) ctx_->emitEach("server-log", lines);
           }),
      env_([this] { return backendDir(); }, [this](const std::string& m) { log_.emit(m); }),
      infrastructure_({
          .backendDir = [this] { return backendDir(); },
          .log = [this](const std::string& m) { log_.emit(m); },
          .env = env_,
          .stateDir = places_.stateDir,
      }),
      supervisor_({
          .log = log_,
          .backendDir = [this] { return backendDir(); },
          .stateDir = places_.stateDir,
          .prepareInfrastructure = [this] { infrastructure_.ensureLocalInfra(); },
          .provisionEnv = [this] { return env_.ensure(); },
          .onStopped =
              [this] {
                if (ctx_) ctx_->emit("server-stopped", {});
              },
          .autoRestart = [this] { return settings_.autoRestart(); },
          .notify = std::move(notify),
          .holdAwake =
              [] { return platform::holdSleepInhibitor("tollivan", "narveli 서버 실행 중"); },
      }),
      probes_([this] { return supervisor_.state(); },
              {
                  .backendDir = [this] { return backendDir(); },
                  .log = [this](const std::string& m) { log_.emit(m); },
              }),
      database_([this] { return backendDir(); }),
      gate_({
          .stateDir = places_.stateDir,
          .verify =
              [this](const std::string& password) {
                return database_.VerifyAdminPassword(password);
              },
          .presence = [this] { return database_.adminPasswordPresence(); },
      }),
      schoolLink_([this] { return backendDir(); },
                  [this] { return school::loginBases(settings_.addresses()); }),
      helpDesk_({
          .backendDir = [this] { return backendDir(); },
          .log = [this](const std::string& m) { log_.emit(m); },
          .recentLog = [this](std::size_t count) { return log_.lastLines(count); },
          .feedbackURL =
              [this] { return school::getAdminWebURL(settings_.addresses()) + "/api/feedback"; },
          .captureProgram = platform::resolvedProgramPath(),
          .tempDir = platform::temporaryDirectory(),
          .developmentURL = [this] { return school::developmentCentralURL(settings_.addresses()); },
      }),
      updater_(updaterDeps(std::move(trust), std::move(programArgs))) {
  // Before the bridge starts its threads, which come and go with every connection.
  platform::boundAllocatorMemory();
}

update::UpdaterDeps App::updaterDeps(update::UpdateTrust trust,
                                     std::vector<std::string> programArgs) {
  update::UpdaterDeps deps;
  deps.now = [] { return std::chrono::system_clock::now(); };
  deps.sleep = [this](update::Nanos span) { return updateSleep_.sleepFor(span); };
  // The process log: standard error, each line stamped with the local date and time.
  deps.log = [](const std::string& message) {
    const std::string line =
        update::processLogPrefix(std::chrono::system_clock::now()) + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
  deps.backendDir = [this] { return backendDir(); };
  deps.manifestURL = [this] {
    return school::hostedSyncURL(settings_.addresses()) + "/api/update/server/latest";
  };
  deps.dashboardLog = [this](const std::string& line) { log_.emit(line); };
  deps.tempDir = platform::temporaryDirectory();
  deps.stateDir = places_.stateDir;
  deps.trust = std::move(trust);
  deps.programPath = platform::resolvedProgramPath();
  deps.programArgs = std::move(programArgs);
  deps.pid = platform::currentProcessId();
  deps.runsAsRoot = platform::runsAsRoot();
  deps.serverRunning = [this] { return supervisor_.state().running; };
  deps.restartProgram = [path = deps.programPath, args = deps.programArgs] {
    return platform::replaceProcessImage(path, args);
  };
  // Leaves the server running, as the restart on Linux does.
  deps.quitProgram = [this] {
    if (ctx_) ctx_->quit();
  };
  deps.spawn = [this](std::function<void()> task) { tasks_.spawn(std::move(task)); };
  return deps;
}

App::~App() {
  shutdown();
}

void App::shutdown() {
  updateSleep_.interrupt();
  supervisor_.shutdown();
  tasks_.joinAll();
  supervisor_.join();
  helpDesk_.finish();
}

void App::attach(std::shared_ptr<ShellContext> context, std::string backendDir) {
  ctx_ = std::move(context);
  backendDir_ = std::move(backendDir);
}

std::string App::backendDir() const {
  if (!backendDir_.empty()) return backendDir_;
  if (std::string found = findBackendDir(); !found.empty()) return found;
  std::string kept = settings_.backendDir();
  std::error_code ec;
  return std::filesystem::is_directory(kept, ec) ? kept : "";
}

bool App::canChooseDirectory() const {
  return ctx_ && ctx_->canChooseDirectory();
}

std::optional<std::string> App::ChooseBackendDir() {
  if (!ctx_) return std::nullopt;
  return ctx_->chooseDirectory("백엔드 폴더 선택");
}

void App::startup(std::shared_ptr<ShellContext> context) {
  attach(std::move(context), "");
  startBackgroundTasks();
}

void App::startBackgroundTasks() {
  // A start at login begins in the home directory, out of reach of the tree a start in the
  // workspace found: the tree found now is kept for it.
  settings_.rememberBackendDir(findBackendDir());
  const std::string tree = backendDir();
  tasks_.spawn([tree] {
    registerStartup(tree.empty() ? "" : std::filesystem::path(tree).parent_path().string());
  });
  // The server an earlier run left running is taken up again; anything else on its port
  // is ended.
  tasks_.spawn([this] { (void)supervisor_.reattach(); });
  tasks_.spawn([this] { updater_.resumeAfterUpdate(); });
  tasks_.spawn([this] { updater_.CheckForUpdate(true); });
  tasks_.spawn([this] { updater_.scheduleNightlyUpdateCheck(); });
}

void App::ShowWindow() {
  if (ctx_) ctx_->showWindow();
}

}  // namespace tollivan
