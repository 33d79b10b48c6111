/*
 * Gives the Windows answers to where programs are found and how they are named, built from
 * USERPROFILE and fixed paths without checking that anything exists there.
 */
#include "platform/program_places.h"

#include "platform/environment.h"

namespace tollivan::platform {

namespace fs = std::filesystem;

std::string profileDirectory() {
  return getEnv("USERPROFILE");
}

std::string shimsDirectory() {
  return (fs::path(getEnv("USERPROFILE")) / "scoop" / "shims").string();
}

char pathListSeparator() {
  return ';';
}

// Scoop's Go, the official installer's two places and a Go unpacked in the profile.
std::vector<fs::path> goInstallPlaces(const fs::path&) {
  // With an empty profile the first and last candidates are left out, since they would turn into
  // relative paths; the two fixed ones remain.
  std::vector<fs::path> out;
  const fs::path profile = getEnv("USERPROFILE");
  if (!profile.empty()) {
    out.push_back(profile / "scoop" / "apps" / "go" / "current" / "bin" / "go.exe");
  }
  out.emplace_back(R"(C:\Program Files\Go\bin\go.exe)");
  out.emplace_back(R"(C:\Program Files (x86)\Go\bin\go.exe)");
  if (!profile.empty()) out.push_back(profile / "go" / "bin" / "go.exe");
  return out;
}

std::string programFileName(std::string_view base) {
  return std::string(base) + ".exe";
}

}  // namespace tollivan::platform
