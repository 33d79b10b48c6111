#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "install_update/helper_config.h"

namespace tollivan::install_update {

// The root helper that installs a signed update of the program, run by pkexec for the
// PC's owner (or directly by a program already running as root):
//
//   install-update install PACKAGE NAME VERSION SIGNATURE STATE_DIR
//
// It trusts nothing it is given. Only root and the owner recorded in the configuration's
// owner file may call it; anyone else is refused before anything is opened. PACKAGE and
// STATE_DIR are opened with the caller's own rights and must be the caller's; the package
// is copied into root's own directory and only the copy is checked: its SHA-256 and the
// signature over NAME, VERSION and that digest first, then (read by an unprivileged user)
// that its control fields say the same, and VERSION must be newer than the installed one.
// The package installed before is kept to roll back to when the new version does not write
// "v<version>" into STATE_DIR/update-healthy in time.
//
// Lines on `out`: "installed v<version>", then "healthy" or "rolled-back v<version>".
// Exit codes: 0 healthy, 1 failed (apt-get or the helper itself), 2 refused (one line
// "install-update: refused: <reason>" on `err`, never anything read from the package), 3
// rolled back, 4 not healthy and nothing kept to roll back to.
//
// The process's environment is replaced by a fixed one first, so that nothing the caller
// set reaches apt-get or dpkg; call it from the helper's main only.
int runInstallUpdate(const HelperConfig& config, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err);

}  // namespace tollivan::install_update
