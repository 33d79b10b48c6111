#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace tollivan::update {

// The name and version a Debian package's control file gives (`Package`, `Version`).
struct PackageFields {
  std::string name;
  std::string version;
};

// Reads them from what `dpkg-deb --field PACKAGE Package Version` printed; an error when
// either is missing or spread over several lines.
Result<PackageFields> parsePackageFields(std::string_view dpkgDebOutput);

// Reads them from the package behind the open descriptor `fd` (its offset is left alone),
// with dpkg-deb; an error when the file is no Debian package.
Result<PackageFields> readPackageFields(int fd);

// Whether Debian version `candidate` is newer than `installed` (dpkg --compare-versions
// rules); an empty `installed` means nothing is installed.
bool debianVersionIsNewer(const std::string& candidate, const std::string& installed);

}  // namespace tollivan::update
