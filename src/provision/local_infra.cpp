/*
 * Brings up Redis and MinIO on this machine when their ports are closed and their programs are
 * known. ensureLocalInfra collects the paths and the way services are controlled, and
 * startLocalInfra probes both ports, then tries systemd for each service that is down and falls
 * back to a detached process. The helpers report failure as a plain false, which is what triggers
 * the fallback. A direct start that fails is not reported to the caller.
 */
#include "provision/local_infra.h"

#include <filesystem>
#include <thread>

#include "platform/hidden_proc_attr.h"
#include "platform/process.h"
#include "platform/program_places.h"
#include "provision/infrastructure.h"
#include "provision/minio_service.h"
#include "server/port_probe.h"

namespace tollivan {


namespace {

// Starts a background service and leaves it running. Its exit status is collected on a
// thread of its own, because nothing else on the machine reaps it.
void startDetached(const std::string& program, std::vector<std::string> args) {
  platform::ProcessSpec command;
  command.program = program;
  command.args = std::move(args);
  command.output = platform::OutputMode::Discard;
  hiddenProcAttr(command);
  auto started = platform::Process::start(command);
  if (!started) return;
  // The thread takes over ownership of the process object, which must live until wait returns,
  // long after this function has.
  std::thread([process = std::shared_ptr<platform::Process>(std::move(*started))] {
    (void)process->wait();
  }).detach();
}

// Runs systemctl with `args` and waits for it; true when it succeeded.
bool systemctl(const ServiceControl& services, std::vector<std::string> args) {
  platform::ProcessSpec command;
  command.program = services.systemctl;
  command.args = std::move(args);
  command.output = platform::OutputMode::Discard;
  hiddenProcAttr(command);
  auto started = platform::Process::start(command);
  // A systemctl that cannot be started counts the same as one that fails, so the caller falls back
  // either way.
  return started && (*started)->wait();
}

// A redis-server in ~/.local/bin fails the path comparison and never reaches systemctl. With
// --no-ask-password a start that needs authentication fails instead of prompting.
bool startRedisService(const LocalInfraPaths& paths, const ServiceControl& services) {
  // Only the system's Redis has Debian's service; a user's own build runs as the user.
  return services.systemd && paths.redisProgram == "/usr/bin/redis-server" &&
         systemctl(services, {"start", "--no-ask-password", "redis-server.service"});
}

bool startMinioService(const LocalInfraPaths& paths, const ServiceControl& services) {
  if (!services.systemd) return false;
  const auto written = writeMinioUnit(services.unitDir, paths.minioProgram, paths.minioDataDir);
  if (!written) return false;
  // systemd works from the unit it has already loaded, so a changed file needs the reload before
  // the start.
  if (*written && !systemctl(services, {"--user", "daemon-reload"})) return false;
  return systemctl(services, {"--user", "start", std::string(kMinioUnitName)});
}

}  // namespace

void startLocalInfra(const LocalInfraPaths& paths, const ServiceControl& services,
                     const std::function<void(const std::string&)>& log,
                     std::chrono::milliseconds settle) {
  // Both ports are probed before anything starts. With 6379 closed but redisProgram empty,
  // redisDown is false: nothing is logged or started for Redis.
  const bool redisDown = !checkPort(paths.redisPort) && !paths.redisProgram.empty();
  const bool minioDown = !checkPort(paths.minioPort) && !paths.minioProgram.empty();
  if ((redisDown || minioDown) && !services.systemd && servicesAreUsuallySystemd()) {
    log("ℹ️ [DASHBOARD] systemd가 없어 Redis와 MinIO를 서비스 대신 직접 "
        "실행합니다.");
  }
  if (redisDown) {
    log("🔄 [DASHBOARD] 백그라운드 Redis 서버를 연동 구동합니다...");
    if (!startRedisService(paths, services)) {
      startDetached(paths.redisProgram, {"--bind", "127.0.0.1", "--port", paths.redisPort});
    }
  }
  if (minioDown) {
    log("🔄 [DASHBOARD] 백그라운드 MinIO 스토리지 서버를 연동 구동합니다...");
    if (!startMinioService(paths, services)) {
      startDetached(paths.minioProgram,
                    {"server", "--address", "127.0.0.1:" + paths.minioPort, "--console-address",
                     "127.0.0.1:9001", paths.minioDataDir});
    }
  }
  // The wait blocks the caller even when nothing had to be started.
  std::this_thread::sleep_for(settle);
}

void provision::Infrastructure::ensureLocalInfra() {
  const std::string home = platform::profileDirectory();
  // An empty home would turn the lookups into paths relative to the working directory.
  if (home.empty()) return;
  startLocalInfra(findLocalInfra(home), serviceControl(), deps_.log);
}

ServiceControl provision::Infrastructure::serviceControl() const {
  return {.systemd = deps_.systemd(), .systemctl = "systemctl", .unitDir = userUnitDirectory()};
}

}  // namespace tollivan
