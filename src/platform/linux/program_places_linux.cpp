#include "platform/program_places.h"

#include "platform/environment.h"

namespace tollivan::platform {

namespace fs = std::filesystem;

std::string profileDirectory() {
  return getEnv("HOME");
}

std::string shimsDirectory() {
  return (fs::path(getEnv("HOME")) / ".local" / "bin").string();
}

char pathListSeparator() {
  return ':';
}

std::vector<fs::path> goInstallPlaces(const fs::path& searchRoot) {
  std::vector<fs::path> out;
  // Debian installs each Go of its own in a directory of its own: go-1.19, go-1.23.
  std::error_code ec;
  for (fs::directory_iterator it(searchRoot, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("go-")) out.push_back(it->path() / "bin" / "go");
  }
  out.push_back(searchRoot / "go" / "bin" / "go");
  out.emplace_back("/usr/local/go/bin/go");
  const fs::path home = getEnv("HOME");
  if (!home.empty()) {
    out.push_back(home / "go" / "bin" / "go");
    out.push_back(home / ".local" / "go" / "bin" / "go");
  }
  return out;
}

std::string programFileName(std::string_view base) {
  return std::string(base);
}

}  // namespace tollivan::platform
