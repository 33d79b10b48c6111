/*
 * Works out the program's per-user state and config directories, creates directories closed to
 * other users and measures free disk space. The two lookups only build a path from the
 * environment; makePrivateDirectory is what creates one.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/app_dirs.h"
#include "platform/environment.h"

namespace tollivan::platform {

namespace fs = std::filesystem;

namespace {

std::string xdgDir(const char* variable, const char* fallback) {
  const std::string xdg = getEnv(variable);
  // The XDG rules ignore a relative value.
  const fs::path base = xdg.starts_with('/') ? fs::path(xdg) : fs::path(getEnv("HOME")) / fallback;
  return (base / "tollivan").string();
}

}  // namespace

std::string stateDirectory() {
  return xdgDir("XDG_STATE_HOME", ".local/state");
}

std::string configDirectory() {
  return xdgDir("XDG_CONFIG_HOME", ".config");
}

Status makePrivateDirectory(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(fmt::format("mkdir {}: {}", path, ec.message()));
  // Sets the mode whatever the umask, and also tightens a directory that already existed; parents
  // made on the way keep their default mode.
  if (::chmod(path.c_str(), 0700) != 0) {
    return fail(fmt::format("chmod {}: {}", path, std::strerror(errno)));
  }
  return ok();
}

Result<std::uint64_t> freeBytes(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) {
    return fail(fmt::format("statvfs {}: {}", path, std::strerror(errno)));
  }
  // Blocks open to unprivileged users, in f_frsize units: 1000 blocks of 4096 give 4096000 bytes.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace tollivan::platform
