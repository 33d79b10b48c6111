
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/env_settings.h"
#include "common/line_splitter.h"
#include "crypto/secure_memory.h"
#include "platform/environment.h"
#include "platform/hidden_proc_attr.h"
#include "platform/process.h"
#include "provision/infra_run.h"
#include "provision/infrastructure.h"

namespace tollivan {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlreadyRunning =
    "인프라 설치가 이미 백그라운드에서 진행 중입니다. 잠시만 기다려주세요.";

// The script reads the database role's password from this variable. It is the one way the
// password reaches the script: never its command line, never the script file.
constexpr std::string_view kPasswordVariable = "NARVELI_DB_PASSWORD";
// The template's password that this run replaced in .env: a role an earlier installation
// made with it is still recognised, and left as it is.
constexpr std::string_view kPreviousPasswordVariable = "NARVELI_DB_PREVIOUS_PASSWORD";
// The line the script prints once it has made the role (psql's own answer, indented).
constexpr std::string_view kRoleCreatedLine = "   CREATE ROLE";

// Wipes a secret before its memory goes back to the allocator.
void wipe(std::string& secret) {
  crypto::wipe(secret.data(), secret.size());
  secret.clear();
}

// DB_PASSWORD of the backend's .env, read the way the database layer reads it: the role must
// accept exactly the password the backend and the dashboard log in with, and an empty or
// absent one means none. Without a backend tree the password is unknown (nullopt).
std::optional<std::string> readDbPassword(const std::string& backendDir) {
  if (backendDir.empty()) return std::nullopt;
  DbSettings settings = readDbSettings(backendDir);
  std::string password = settings.password.value_or("");
  if (settings.password) wipe(*settings.password);
  return password;
}

// The program's environment with the run's settings set, and the role's password (and the
// one it replaced) set or left out when it is unknown.
std::vector<std::string> scriptEnvironment(
    std::optional<std::string>& password, std::optional<std::string>& previous,
    const std::vector<std::pair<std::string, std::string>>& settings) {
  std::vector<std::string> env = platform::currentEnvironment();
  const std::string prefix = std::string(kPasswordVariable) + "=";
  const std::string previousPrefix = std::string(kPreviousPasswordVariable) + "=";
  std::erase_if(env, [&](const std::string& entry) {
    if (entry.starts_with(prefix) || entry.starts_with(previousPrefix)) return true;
    return std::any_of(settings.begin(), settings.end(),
                       [&](const auto& v) { return entry.starts_with(v.first + "="); });
  });
  for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
  if (password) {
    env.push_back(prefix + *password);
    wipe(*password);
  }
  if (previous) {
    env.push_back(previousPrefix + *previous);
    wipe(*previous);
  }
  return env;
}

}  // namespace

}  // namespace tollivan

namespace tollivan::provision {

bool Infrastructure::systemdRuns() {
  std::error_code ec;
  return fs::is_directory("/run/systemd/system", ec);
}

bool Infrastructure::installing() const {
  std::lock_guard lock(mu_);
  return installing_;
}

Status Infrastructure::InstallAndStartWithScoop() {
  {
    std::lock_guard lock(mu_);
    if (installing_) return fail(std::string(kAlreadyRunning));
    installing_ = true;
  }
  struct RunningGuard {
    Infrastructure& infra;
    ~RunningGuard() {
      std::lock_guard lock(infra.mu_);
      infra.installing_ = false;
    }
  } runningGuard{*this};

  // The role gets the password of .env, so a bare PC gets its .env first, made the way a
  // start makes it (its lines go to the dashboard log as they do there).
  const std::string backendDir = deps_.backendDir();
  if (!backendDir.empty()) {
    if (Status provisioned = deps_.env.ensureExists(); !provisioned) return provisioned.error();
  }

  // This system's way of running the script (infra_run_*.cpp): its file and what it is told.
  auto prepared = prepareInstallRun({
      .backendDir = backendDir,
      .installedScript = deps_.installedScript,
      .tempDir = platform::temporaryDirectory(),
      .stateDir = deps_.stateDir,
      .powershell = deps_.powershell,
      .systemd = deps_.systemd(),
  });
  if (!prepared) return prepared.error();
  InstallRun& run = *prepared;
  struct SettingsWipe {
    InstallRun& run;
    ~SettingsWipe() {
      for (auto& setting : run.settings) wipe(setting.second);
    }
  } settingsWipe{run};

  // A role this run makes gets a password of its own instead of the template's, which every
  // installation shares. .env holds the new value before the role can be made with it, so a
  // role never has a password that .env lacks; when the run makes no role (one was there,
  // or the step failed), the template's value goes back and nothing has changed.
  std::optional<EnvFile::RenewedPassword> renewed;
  if (!backendDir.empty()) {
    auto renewal = deps_.env.renewDatabasePassword();
    if (!renewal) return renewal.error();
    renewed = std::move(*renewal);
  }
  bool madeRole = false;
  struct RenewalUndo {
    EnvFile& env;
    std::optional<EnvFile::RenewedPassword>& renewed;
    const bool& madeRole;
    ~RenewalUndo() {
      if (!renewed) return;
      if (!madeRole) (void)env.restoreDatabasePassword(*renewed);
      wipe(renewed->current);
      wipe(renewed->previous);
    }
  } renewalUndo{deps_.env, renewed, madeRole};

  platform::ProcessSpec& command = run.command;
  std::optional<std::string> password = readDbPassword(backendDir);
  std::optional<std::string> previous;
  if (renewed) previous = renewed->previous;
  command.env = scriptEnvironment(password, previous, run.settings);
  command.output = platform::OutputMode::Merged;
  hiddenProcAttr(command);
  auto started = platform::Process::start(command);
  // The environment's copies of the settings may hold secrets too.
  for (std::string& entry : *command.env) wipe(entry);
  if (!started) return started.error();
  platform::Process& process = **started;

  LineSplitter splitter;
  const LogSink log = [this, &madeRole](const std::string& line) {
    if (line.ends_with(kRoleCreatedLine)) madeRole = true;
    deps_.log(line);
  };
  char buffer[4096];
  for (;;) {
    Result<std::size_t> count = process.out()->read(buffer, sizeof buffer);
    if (!count) {
      process.killTree();
      (void)process.wait();
      return count.error();
    }
    if (*count == 0) break;
    splitter.feed(std::string_view(buffer, *count), log);
  }
  splitter.finish(log);

  if (Status ended = process.wait(); !ended) {
    return Error::wrap("Scoop script failed", ended.error());
  }
  return ok();
}

}  // namespace tollivan::provision
