// The install helper of the tests: the test key, and stand-ins for apt-get and dpkg-query
// that install into the build tree's update-fake directory instead of the system.
#include <chrono>

#include "install_update/helper_config.h"

namespace tollivan::install_update {

HelperConfig builtInConfig() {
  HelperConfig config;
  constexpr const char* kPem =
      "-----BEGIN PUBLIC KEY-----\n" TOLLIVAN_TEST_UPDATE_KEY "\n-----END PUBLIC KEY-----\n";
  if (auto key = update::parsePublicKey(kPem)) config.keys.push_back(*key);
  config.stateDir = TOLLIVAN_UPDATE_FAKE_DIR "/var-lib";
  config.ownerFile = TOLLIVAN_UPDATE_FAKE_DIR "/etc/owner";
  config.aptGet = TOLLIVAN_FAKE_APT_GET;
  config.dpkgQuery = TOLLIVAN_FAKE_DPKG_QUERY;
  config.dpkgDeb = "/usr/bin/dpkg-deb";
  config.healthWait = std::chrono::seconds(TOLLIVAN_TEST_HEALTH_WAIT_SECONDS);
  return config;
}

}  // namespace tollivan::install_update
