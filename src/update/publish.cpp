#include "update/publish.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include <filesystem>

#include "platform/file_io.h"
#include "update/installer_image.h"
#include "update/package_fields.h"
#include "update/signature.h"
#include "update/transfer.h"
#include "update/updater.h"

namespace tollivan::update {

namespace {

// A Windows installer is named tollivan-setup-<version>.exe and carries no fields the program
// reads: its name is "tollivan" and its version the one in its file name, once the file passes
// the checks the program makes before running it.
Result<PackageFields> installerFields(int fd, const std::string& packagePath) {
  constexpr std::string_view kPrefix = "tollivan-setup-";
  constexpr std::string_view kSuffix = ".exe";
  const std::string name = std::filesystem::path(packagePath).filename().string();
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) ||
      name.size() <= kPrefix.size() + kSuffix.size())
    return fail("a Windows installer must be named tollivan-setup-<version>.exe");
  std::string version = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (!isSafeVersionText(version))
    return fail("the installer's version is not safe text: " + version);
  if (Status image = checkInstallerImage(fd); !image) return image.error();
  return PackageFields{"tollivan", version};
}

}  // namespace

Result<std::string> manifestEntry(const std::string& privateKeyFile,
                                  const std::string& packagePath) {
  auto fd = platform::openForReading(packagePath);
  if (!fd) return fd.error();
  auto fields =
      packagePath.ends_with(".exe") ? installerFields(*fd, packagePath) : readPackageFields(*fd);
  platform::closeFile(*fd);
  if (!fields) return Error::wrap(packagePath, fields.error());
  auto sha256 = computeSHA256(packagePath);
  if (!sha256) return sha256.error();
  auto signature =
      signText(privateKeyFile, signedUpdateText(fields->name, fields->version, *sha256));
  if (!signature) return signature.error();
  const nlohmann::ordered_json entry = {
      {"name", fields->name},
      {"version", "v" + fields->version},
      {"sha256", *sha256},
      {"signature", *signature},
  };
  try {
    return entry.dump(2);
  } catch (const nlohmann::json::exception&) {
    // A field that is not UTF-8 would be shown altered, and no longer match what was signed.
    return fail(fmt::format("{}: its Package or Version field is not UTF-8", packagePath));
  }
}

}  // namespace tollivan::update
