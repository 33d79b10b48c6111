#pragma once

#include <sys/types.h>

#include <string>

#include "install_update/helper_step.h"

namespace tollivan::install_update {

// The user id recorded in `ownerFile` as the PC's owner: the one user for whom the helper
// installs updates. The record counts only while root owns it and its directory and nobody
// else may change either; the installation's root step (or the package, installed with
// sudo) writes it.
Step<uid_t> recordedOwner(const std::string& ownerFile);

}  // namespace tollivan::install_update
