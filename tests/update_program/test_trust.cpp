// What the update tests' builds of the program trust: the test key and the test build of
// the root helper, fixed when the program is built.
#include "update/update_trust.h"

namespace tollivan::update {

UpdateTrust programUpdateTrust() {
  UpdateTrust trust;
  if (auto key = parsePublicKey(TOLLIVAN_TEST_UPDATE_KEY)) trust.keys.push_back(*key);
  trust.installHelper = TOLLIVAN_TEST_INSTALL_HELPER;
  return trust;
}

}  // namespace tollivan::update
