#include <string_view>

#include "common/random.h"
#include "crypto/secure_memory.h"
#include "platform/app_dirs.h"
#include "platform/autostart.h"
#include "platform/environment.h"
#include "platform/file_io.h"
#include "platform/file_write.h"
#include "platform/windows/held_file.h"
#include "provision/infra_run.h"
#include "provision/infra_script.h"

// Built in by cmake/windows/core.cmake; a publisher sets them for a release, and the program's
// own environment may give others (the variables of the same names).
#ifndef TOLLIVAN_SCOOP_INSTALLER_URL
#define TOLLIVAN_SCOOP_INSTALLER_URL ""
#endif
#ifndef TOLLIVAN_SCOOP_INSTALLER_SHA256
#define TOLLIVAN_SCOOP_INSTALLER_SHA256 ""
#endif
#ifndef TOLLIVAN_PG_INSTALLER_SHA256
#define TOLLIVAN_PG_INSTALLER_SHA256 ""
#endif

namespace tollivan::provision {

namespace {

// The script is some 20 KB; anything far larger is not it.
constexpr std::size_t kScriptLimit = 1 << 20;
constexpr std::string_view kSuperuserPasswordFile = "postgres-superuser-password";
constexpr std::size_t kSuperuserPasswordLength = 32;

// The script's file while it runs, held against every writer. A copy this run wrote goes,
// with its directory, when the run is over.
struct HeldScript {
  platform::windows::HeldFile held;
  std::string ownDir;  // empty for the installed copy
  ~HeldScript() {
    if (ownDir.empty()) return;
    held.close();
    platform::removeFile(held.path());
    platform::removeEmptyDirectory(ownDir);
  }
};

// The file at `path` held, when it holds exactly the carried script.
Result<platform::windows::HeldFile> holdIfCarried(const std::string& path) {
  auto held = platform::windows::HeldFile::open(path);
  if (!held) return held.error();
  auto bytes = held->read(kScriptLimit);
  if (!bytes) return bytes.error();
  if (*bytes != infraPowershellScript()) return fail(path + " is not the carried script");
  return std::move(*held);
}

// The installed copy when it is the carried script; otherwise the carried script written into
// a new directory of the user's temporary directory (the user's own, unlike Linux's /tmp).
// Either is held from the check of its bytes until the run is over, so that what PowerShell
// reads is what was checked.
Result<std::shared_ptr<HeldScript>> scriptFile(const InstallRunInputs& inputs) {
  if (auto installed = holdIfCarried(inputs.installedScript)) {
    return std::make_shared<HeldScript>(std::move(*installed), "");
  }
  auto dir = platform::makeTemporaryDirectory(inputs.tempDir + "\\tollivan-infra-XXXXXX");
  if (!dir) return dir.error();
  const std::string path = *dir + "\\" + std::string(kInfraPowershellScriptName);
  auto fd = platform::createExclusively(path, 0600);
  if (!fd) {
    platform::removeEmptyDirectory(*dir);
    return fd.error();
  }
  const Status written = platform::writeAll(*fd, infraPowershellScript());
  platform::closeFile(*fd);
  auto held = written ? holdIfCarried(path) : Result<platform::windows::HeldFile>(written.error());
  if (!held) {
    platform::removeFile(path);
    platform::removeEmptyDirectory(*dir);
    return held.error();
  }
  return std::make_shared<HeldScript>(std::move(*held), *dir);
}

// The PostgreSQL superuser's password: made once, kept in the state directory (the user's own)
// from before the run that may install PostgreSQL with it, and given to every later run; an
// administrator whose PostgreSQL was installed otherwise puts its password there. It never
// reaches a log or a command line of the program's.
Result<std::string> superuserPassword(const std::string& stateDir) {
  const std::string path = stateDir + "\\" + std::string(kSuperuserPasswordFile);
  if (auto kept = readWholeFile(path)) {
    while (!kept->empty() && (kept->back() == '\n' || kept->back() == '\r')) kept->pop_back();
    if (kept->empty()) return fail(path + " is empty");
    return std::move(*kept);
  }
  if (Status made = platform::makePrivateDirectory(stateDir); !made) return made.error();
  auto fresh = randString(kSuperuserPasswordLength);
  if (!fresh)
    return Error::wrap("generate the PostgreSQL superuser password failed", fresh.error());
  // Never over a file that is there but could not be read: its password may be in use.
  auto fd = platform::createExclusively(path, 0600);
  if (!fd) {
    crypto::wipe(fresh->data(), fresh->size());
    return fd.error();
  }
  const Status written = platform::writeAll(*fd, *fresh);
  platform::closeFile(*fd);
  if (!written) {
    crypto::wipe(fresh->data(), fresh->size());
    platform::removeFile(path);
    return written.error();
  }
  return fresh;
}

std::string configured(const std::string& name, std::string_view builtIn) {
  const std::string given = platform::getEnv(name);
  return given.empty() ? std::string(builtIn) : given;
}

}  // namespace

std::string installedInfraScript() {
  const std::string program = platform::resolvedProgramPath();
  const std::size_t slash = program.find_last_of("\\/");
  if (slash == std::string::npos) return "";
  return program.substr(0, slash + 1) + std::string(kInfraPowershellScriptName);
}

Result<InstallRun> prepareInstallRun(const InstallRunInputs& inputs) {
  auto script = scriptFile(inputs);
  if (!script) return script.error();
  auto password = superuserPassword(inputs.stateDir);
  if (!password) return password.error();

  InstallRun run;
  run.command.program =
      inputs.powershell.empty() ? platform::windows::windowsPowershellProgram() : inputs.powershell;
  run.command.args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                      "Bypass",     "-File",           (*script)->held.path()};
  // Redis and MinIO, which the script starts, outlive it: its process tree is not ended when
  // the run's handle on it goes.
  run.command.ownSession = true;
  run.settings = {
      {"NARVELI_BACKEND_DIR", inputs.backendDir},
      {"NARVELI_PG_SUPERPASSWORD", std::move(*password)},
      {"NARVELI_SCOOP_INSTALLER_URL",
       configured("NARVELI_SCOOP_INSTALLER_URL", TOLLIVAN_SCOOP_INSTALLER_URL)},
      {"NARVELI_SCOOP_INSTALLER_SHA256",
       configured("NARVELI_SCOOP_INSTALLER_SHA256", TOLLIVAN_SCOOP_INSTALLER_SHA256)},
      {"NARVELI_PG_INSTALLER_SHA256",
       configured("NARVELI_PG_INSTALLER_SHA256", TOLLIVAN_PG_INSTALLER_SHA256)},
  };
  run.keep = std::move(*script);
  return run;
}

}  // namespace tollivan::provision
