#pragma once

#include <vector>

#include "update/signature.h"

namespace tollivan::update {

// The keys the project's own releases are signed with: the first slot holds the key in use,
// the second the key that replaces it (empty until a rotation is announced).
std::vector<PublicKey> releaseUpdateKeys();

// Keys of a district's own update channel, installed by its administrator as root.
inline constexpr const char* kReleaseKeyDirectory = "/usr/share/tollivan/update-keys";
// The root helper that installs a signed update.
inline constexpr const char* kInstallHelper = "/usr/libexec/tollivan/install-update";

}  // namespace tollivan::update
