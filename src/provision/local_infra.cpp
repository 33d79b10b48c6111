#include "provision/local_infra.h"

#include <filesystem>
#include <thread>

#include "platform/environment.h"
#include "platform/hidden_proc_attr.h"
#include "platform/process.h"
#include "provision/infrastructure.h"
#include "server/port_probe.h"

namespace tollivan {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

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
  std::thread([process = std::shared_ptr<platform::Process>(std::move(*started))] {
    (void)process->wait();
  }).detach();
}

}  // namespace

LocalInfraPaths findLocalInfra(const std::string& home) {
  LocalInfraPaths paths;
  const fs::path bin = fs::path(home) / ".local" / "bin";
  if (isFile(bin / "redis-server")) {
    paths.redisProgram = (bin / "redis-server").string();
  } else if (isFile("/usr/bin/redis-server")) {
    paths.redisProgram = "/usr/bin/redis-server";
  }
  if (isFile(bin / "minio")) paths.minioProgram = (bin / "minio").string();
  paths.minioDataDir = (fs::path(home) / "minio_data").string();
  return paths;
}

void startLocalInfra(const LocalInfraPaths& paths,
                     const std::function<void(const std::string&)>& log,
                     std::chrono::milliseconds settle) {
  if (!checkPort(paths.redisPort) && !paths.redisProgram.empty()) {
    log("🔄 [DASHBOARD] 백그라운드 Redis 서버를 연동 구동합니다...");
    startDetached(paths.redisProgram, {});
  }
  if (!checkPort(paths.minioPort) && !paths.minioProgram.empty()) {
    log("🔄 [DASHBOARD] 백그라운드 MinIO 스토리지 서버를 연동 구동합니다...");
    startDetached(paths.minioProgram, {"server", paths.minioDataDir});
  }
  std::this_thread::sleep_for(settle);
}

void provision::Infrastructure::ensureLocalInfra() {
  const std::string home = platform::getEnv("HOME");
  if (home.empty()) return;
  startLocalInfra(findLocalInfra(home), deps_.log);
}

}  // namespace tollivan
