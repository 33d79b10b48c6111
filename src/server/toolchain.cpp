#include "server/toolchain.h"

#include <filesystem>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"

namespace tollivan {

namespace fs = std::filesystem;

std::string shimsDir() {
  return (fs::path(platform::getEnv("HOME")) / ".local" / "bin").string();
}

void ensureShimsDirOnPath() {
  const std::string shims = shimsDir();
  const std::string path = platform::getEnv("PATH");
  if (path.find(shims) == std::string::npos) platform::setEnv("PATH", shims + ":" + path);
}

std::string chooseGoToolchain() {
  if (auto found = platform::lookPath("go", platform::getEnv("PATH"))) return *found;
  const fs::path home = platform::getEnv("HOME");
  const std::vector<fs::path> candidates{
      "/usr/local/go/bin/go",
      "/usr/lib/go/bin/go",
      home / "go" / "bin" / "go",
      home / ".local" / "go" / "bin" / "go",
  };
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate.string();
  }
  return "go";
}

}  // namespace tollivan
