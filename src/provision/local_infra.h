#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tollivan {

// Where the Redis and MinIO programs of this user are, and where MinIO keeps its data.
struct LocalInfraPaths {
  std::string redisProgram;  // empty when not installed
  std::string minioProgram;  // empty when not installed
  std::string minioDataDir;
  std::string redisPort = "6379";
  std::string minioPort = "9000";
};

// How the services are started: through systemd (Debian's redis-server service, the user's
// MinIO service) when it manages this machine, else directly.
struct ServiceControl {
  bool systemd = false;
  // The systemctl program ("systemctl" from the PATH).
  std::string systemctl = "systemctl";
  // Where the user's MinIO unit is written.
  std::string unitDir;
};

// Looks the programs up under `home`, the user's profile directory: on Linux $HOME/.local/bin
// first, then the system's Redis; on Windows Scoop's (scoop\apps\redis\current\redis-server.exe,
// scoop\apps\minio\current\minio.exe). MinIO's data is in minio_data there.
LocalInfraPaths findLocalInfra(const std::string& home);

// Whether services here are usually systemd's, so that its absence is worth a line in the log.
bool servicesAreUsuallySystemd();

// Starts Redis and MinIO when their port is closed and their program exists, logging each
// start, then gives them `settle` to open their ports. Redis is Debian's service when it can
// be started without a password, else the user's own process on 127.0.0.1; MinIO is the
// user's service, else the user's own process on 127.0.0.1. Started processes are not
// watched: they outlive the start and the program.
void startLocalInfra(const LocalInfraPaths& paths, const ServiceControl& services,
                     const std::function<void(const std::string&)>& log,
                     std::chrono::milliseconds settle = std::chrono::seconds(1));

}  // namespace tollivan
