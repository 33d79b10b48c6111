#include <gcrypt.h>

#include <mutex>

#include "crypto/gcrypt/gcrypt_ready.h"

namespace tollivan::crypto {

void makeGcryptReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(GCRYPT_VERSION);
    // The program keeps no long-lived private keys; its secrets are wiped by their owners.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace tollivan::crypto
