#include <filesystem>

#include "provision/local_infra.h"

namespace tollivan {

namespace fs = std::filesystem;

// Scoop installs both per user, as plain programs: nothing starts them after a reboot.
LocalInfraPaths findLocalInfra(const std::string& home) {
  auto isFile = [](const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  };
  LocalInfraPaths paths;
  const fs::path apps = fs::path(home) / "scoop" / "apps";
  const fs::path redis = apps / "redis" / "current" / "redis-server.exe";
  const fs::path minio = apps / "minio" / "current" / "minio.exe";
  if (isFile(redis)) paths.redisProgram = redis.string();
  if (isFile(minio)) paths.minioProgram = minio.string();
  paths.minioDataDir = (fs::path(home) / "minio_data").string();
  return paths;
}

// Windows has its own service manager, and these two are not its services.
bool servicesAreUsuallySystemd() {
  return false;
}

}  // namespace tollivan
