#include "install_update/helper_config.h"
#include "update/release_keys.h"

namespace tollivan::install_update {

HelperConfig builtInConfig() {
  HelperConfig config;
  config.keys = update::releaseUpdateKeys();
  // A district's channel: its keys count only while root owns and guards their directory.
  for (const update::PublicKey& key :
       update::keysFromProtectedDirectory(update::kReleaseKeyDirectory))
    config.keys.push_back(key);
  config.keyDirectory = update::kReleaseKeyDirectory;
  config.stateDir = "/var/lib/tollivan/updates";
  config.ownerFile = "/etc/tollivan/owner";
  config.aptGet = "/usr/bin/apt-get";
  config.dpkgQuery = "/usr/bin/dpkg-query";
  config.dpkgDeb = "/usr/bin/dpkg-deb";
  config.healthWait = std::chrono::seconds(120);
  return config;
}

}  // namespace tollivan::install_update
