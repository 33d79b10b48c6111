#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "update/signature.h"

namespace tollivan::install_update {

// What one build of the root helper trusts and runs. Every value is fixed when the helper is
// built: nothing the caller passes or sets in its environment can choose a key or a program.
struct HelperConfig {
  // Keys a package's signature must be made with (one of them).
  std::vector<update::PublicKey> keys;
  // Where a district's own channel keeps its keys; only for the record, they are in `keys`.
  std::string keyDirectory;
  // Root's own directory (root-owned, 0700) for the package being installed and the ones
  // kept to roll back to, e.g. /var/lib/tollivan/updates.
  std::string stateDir;
  // The PC's owner, the one user besides root the helper installs for: a user id, in a
  // file root owns in a directory root owns (e.g. /etc/tollivan/owner).
  std::string ownerFile;
  std::string aptGet;     // /usr/bin/apt-get
  std::string dpkgQuery;  // /usr/bin/dpkg-query
  std::string dpkgDeb;    // /usr/bin/dpkg-deb
  // How long the new version has to report itself healthy before it is rolled back.
  std::chrono::seconds healthWait{120};
};

// The configuration this build of the helper was made with (release or test).
HelperConfig builtInConfig();

}  // namespace tollivan::install_update
