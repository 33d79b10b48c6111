/*
 * Looks for Redis and MinIO in their Linux places by testing for regular files, leaving a
 * program's path empty when none is found.
 */
#include <filesystem>

#include "provision/local_infra.h"

namespace tollivan {

namespace fs = std::filesystem;

LocalInfraPaths findLocalInfra(const std::string& home) {
  auto isFile = [](const fs::path& path) {
    // With the error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  };
  LocalInfraPaths paths;
  const fs::path bin = fs::path(home) / ".local" / "bin";
  if (isFile(bin / "redis-server")) {
    paths.redisProgram = (bin / "redis-server").string();
  } else if (isFile("/usr/bin/redis-server")) {
    paths.redisProgram = "/usr/bin/redis-server";
  }
  // MinIO has no system-wide fallback.
  if (isFile(bin / "minio")) paths.minioProgram = (bin / "minio").string();
  paths.minioDataDir = (fs::path(home) / "minio_data").string();
  return paths;
}

bool servicesAreUsuallySystemd() {
  return true;
}

}  // namespace tollivan
