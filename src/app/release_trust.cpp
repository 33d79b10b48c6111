/*
 * Puts the release keys, their directory and the install helper into one UpdateTrust, returned by
 * value.
 */
#include "update/release_keys.h"
#include "update/update_trust.h"

namespace tollivan::update {

UpdateTrust programUpdateTrust() {
  return UpdateTrust{
      .keys = releaseUpdateKeys(),
      .keyDirectory = kReleaseKeyDirectory,
      .caFile = "",
      .installHelper = kInstallHelper,
  };
}

}  // namespace tollivan::update
