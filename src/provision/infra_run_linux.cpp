#include <filesystem>

#include "platform/environment.h"
#include "platform/private_copy.h"
#include "provision/infra_run.h"
#include "provision/infra_script.h"
#include "provision/local_infra.h"
#include "provision/minio_service.h"

namespace tollivan::provision {

std::string installedInfraScript() {
  return "/usr/libexec/tollivan/setup_narveli_infra.sh";
}

Result<InstallRun> prepareInstallRun(const InstallRunInputs& inputs) {
  // The script runs from a new directory only this user can enter: a file planted or linked
  // in the shared temporary directory must never be what runs, perhaps as root. Where the
  // program is not installed (a developer's tree, the demo), the same copy is the one root
  // runs instead of the package's, which only root can change — the one case where root runs
  // a file of the user's, who asks for it and is the one authenticating.
  auto script = platform::PrivateCopy::make(inputs.tempDir, kInfraScriptName, infraInstallScript());
  if (!script) return script.error();
  auto copy = std::make_shared<platform::PrivateCopy>(std::move(*script));
  std::string rootHelper = inputs.installedScript;
  if (!platform::ownedByRootAndProtected(rootHelper)) rootHelper = copy->path();

  if (inputs.systemd) {
    // The user's MinIO service, which the script enables once MinIO is there.
    const std::string home = platform::getEnv("HOME");
    const LocalInfraPaths paths = findLocalInfra(home);
    (void)writeMinioUnit(userUnitDirectory(),
                         (std::filesystem::path(home) / ".local" / "bin" / "minio").string(),
                         paths.minioDataDir);
  }

  InstallRun run;
  // Run by bash rather than through its #! line: a temporary directory mounted noexec
  // cannot stop it.
  run.command.program = "bash";
  run.command.args = {copy->path()};
  run.settings = {
      {"NARVELI_BACKEND_DIR", inputs.backendDir},
      {"NARVELI_SYSTEMD", inputs.systemd ? "1" : "0"},
      {"NARVELI_ROOT_HELPER", rootHelper},
  };
  run.keep = std::move(copy);
  return run;
}

}  // namespace tollivan::provision
