/*
 * Erases and compares secrets with OpenSSL; the sizes are compared first because CRYPTO_memcmp
 * reads equally many bytes from both sides.
 */
#include <openssl/crypto.h>

#include "crypto/secure_memory.h"

namespace tollivan::crypto {

void wipe(void* data, std::size_t size) {
  OPENSSL_cleanse(data, size);
}

bool equalInConstantTime(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tollivan::crypto
