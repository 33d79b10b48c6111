#include <openssl/crypto.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/env_settings.h"
#include "common/file_write.h"
#include "common/line_splitter.h"
#include "platform/environment.h"
#include "platform/hidden_proc_attr.h"
#include "platform/private_copy.h"
#include "platform/process.h"
#include "provision/infra_script.h"
#include "provision/infrastructure.h"
#include "provision/local_infra.h"
#include "provision/minio_service.h"

namespace tollivan {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlreadyRunning =
    "인프라 설치가 이미 백그라운드에서 진행 중입니다. 잠시만 기다려주세요.";

// The script reads the database role's password from this variable. It is the one way the
// password reaches the script: never its command line, never the script file.
constexpr std::string_view kPasswordVariable = "NARVELI_DB_PASSWORD";

// Wipes a secret before its memory goes back to the allocator.
void wipe(std::string& secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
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

// What the script is told besides the password.
struct ScriptInputs {
  std::string backendDir;
  bool systemd = false;
  std::string rootHelper;
};

// The program's environment with the script's inputs set, and the role's password set or
// left out when it is unknown.
std::vector<std::string> scriptEnvironment(std::optional<std::string>& password,
                                           const ScriptInputs& inputs) {
  std::vector<std::string> env = platform::currentEnvironment();
  const std::vector<std::pair<std::string, std::string>> values{
      {"NARVELI_BACKEND_DIR", inputs.backendDir},
      {"NARVELI_SYSTEMD", inputs.systemd ? "1" : "0"},
      {"NARVELI_ROOT_HELPER", inputs.rootHelper},
  };
  const std::string prefix = std::string(kPasswordVariable) + "=";
  std::erase_if(env, [&](const std::string& entry) {
    if (entry.starts_with(prefix)) return true;
    return std::any_of(values.begin(), values.end(),
                       [&](const auto& v) { return entry.starts_with(v.first + "="); });
  });
  for (const auto& [name, value] : values) env.push_back(name + "=" + value);
  if (password) {
    env.push_back(prefix + *password);
    wipe(*password);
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

  // Written beside its final name and renamed over it: the temporary directory is shared
  // with every user, and a file planted or linked there under this name must never be what
  // runs, perhaps as root.
  const std::string scriptPath =
      (fs::path(platform::temporaryDirectory()) / kInfraScriptName).string();
  if (Status written = writeFileAtomically(scriptPath, infraInstallScript(), 0755); !written) {
    return written.error();
  }
  struct ScriptRemover {
    const std::string& path;
    ~ScriptRemover() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } scriptRemover{scriptPath};

  // The root's copy: the package's, which only root can change; where the program is not
  // installed (a developer's tree, the demo), a copy in a new directory only this user can
  // enter — the one case where root runs a file of the user's, who asks for it and is the
  // one authenticating.
  std::optional<platform::PrivateCopy> privateHelper;
  std::string rootHelper = deps_.installedRootHelper;
  if (!platform::ownedByRootAndProtected(rootHelper)) {
    auto copy = platform::PrivateCopy::make(platform::temporaryDirectory(), kInfraScriptName,
                                            infraInstallScript());
    if (!copy) return copy.error();
    privateHelper.emplace(std::move(*copy));
    rootHelper = privateHelper->path();
  }

  const bool systemd = deps_.systemd();
  if (systemd) {
    // The user's MinIO service, which the script enables once MinIO is there.
    const std::string home = platform::getEnv("HOME");
    const LocalInfraPaths paths = findLocalInfra(home);
    (void)writeMinioUnit(userUnitDirectory(),
                         (fs::path(home) / ".local" / "bin" / "minio").string(),
                         paths.minioDataDir);
  }

  platform::ProcessSpec command;
  // Run by bash rather than through its #! line: a temporary directory mounted noexec
  // cannot stop it.
  command.program = "bash";
  command.args = {scriptPath};
  std::optional<std::string> password = readDbPassword(backendDir);
  command.env = scriptEnvironment(password, {backendDir, systemd, rootHelper});
  command.output = platform::OutputMode::Merged;
  hiddenProcAttr(command);
  auto started = platform::Process::start(command);
  for (std::string& entry : *command.env) {
    if (entry.starts_with(kPasswordVariable)) wipe(entry);
  }
  if (!started) return started.error();
  platform::Process& process = **started;

  LineSplitter splitter;
  const LogSink& log = deps_.log;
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
