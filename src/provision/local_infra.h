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

// Looks the programs up under `home`: $HOME/.local/bin first, then the system's Redis.
LocalInfraPaths findLocalInfra(const std::string& home);

// Starts Redis and MinIO when their port is closed and their program exists, logging
// each start, then gives them `settle` to open their ports. The started programs are
// not watched: they outlive the start and the program.
void startLocalInfra(const LocalInfraPaths& paths,
                     const std::function<void(const std::string&)>& log,
                     std::chrono::milliseconds settle = std::chrono::seconds(1));

}  // namespace tollivan
