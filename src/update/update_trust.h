#pragma once

#include <string>
#include <vector>

#include "update/signature.h"

namespace tollivan::update {

// What a build of the program trusts for its own updates. A release build trusts its
// built-in keys (two slots, so that a key can be rotated) and a root-owned key directory of
// the package, over the system's certificate store; a test build adds its own key and
// certificate authority at build time, never at run time.
struct UpdateTrust {
  std::vector<PublicKey> keys;
  // Keys of a school district's own channel; read only when root owns and guards it.
  std::string keyDirectory;
  // A certificate authority trusted instead of the system's store; empty in a release build.
  std::string caFile;
  // The root helper that installs an update.
  std::string installHelper;
};

// What this build of the program trusts; each program build links one definition (the
// release's, or a test build's).
UpdateTrust programUpdateTrust();

}  // namespace tollivan::update
