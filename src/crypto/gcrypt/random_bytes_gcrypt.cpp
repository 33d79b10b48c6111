#include <gcrypt.h>

#include "crypto/gcrypt/gcrypt_ready.h"
#include "crypto/random_bytes.h"

namespace tollivan::crypto {

// libgcrypt's strong generator does not fail: where it cannot gather entropy it ends the
// program rather than hand out weak bytes.
Status fillRandom(unsigned char* data, std::size_t size) {
  if (size == 0) return ok();
  makeGcryptReady();
  gcry_randomize(data, size, GCRY_STRONG_RANDOM);
  return ok();
}

}  // namespace tollivan::crypto
