#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "install_update/helper_config.h"

namespace tollivan::install_update {

// The root helper that installs a signed update of the program, run by pkexec for the
// desktop user (or directly by a program already running as root):
//
//   install-update install PACKAGE SIGNATURE STATE_DIR
//
// It trusts nothing it is given. The caller (PKEXEC_UID, else the real user) must own
// PACKAGE and STATE_DIR; the package is copied into root's own directory and only the copy
// is checked (name, a version newer than the installed one, the signature over its SHA-256)
// and installed. The package installed before is kept to roll back to when the new version
// does not write "v<version>" into STATE_DIR/update-healthy in time.
//
// Lines on `out`: "installed v<version>", then "healthy" or "rolled-back v<version>".
// Exit codes: 0 healthy, 1 failed (apt-get or the helper itself), 2 refused (one line
// "install-update: refused: <reason>" on `err`), 3 rolled back, 4 not healthy and nothing
// kept to roll back to.
//
// The process's environment is replaced by a fixed one first, so that nothing the caller
// set reaches apt-get or dpkg; call it from the helper's main only.
int runInstallUpdate(const HelperConfig& config, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err);

}  // namespace tollivan::install_update
