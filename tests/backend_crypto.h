#pragma once

// Test-only: protects a value the way the backend stores it (standard Base64 of a random
// 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte tag, no additional data), so that
// fixtures hold real protected values. The program itself never encrypts.

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/base64.h"

namespace tollivan::testutil {

inline std::string sealForBackend(std::string_view plain, std::string_view key) {
  if (key.size() != 32) throw std::invalid_argument("the backend's key has 32 bytes");
  std::string out(12 + plain.size() + 16, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  if (RAND_bytes(bytes, 12) != 1) throw std::runtime_error("RAND_bytes failed");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  int m = 0;
  const bool ok =
      ctx != nullptr &&
      EVP_EncryptInit_ex2(ctx, EVP_aes_256_gcm(),
                          reinterpret_cast<const unsigned char*>(key.data()), bytes,
                          nullptr) == 1 &&
      EVP_EncryptUpdate(ctx, bytes + 12, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, bytes + 12 + n, &m) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, bytes + 12 + plain.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("AES-256-GCM encryption failed");
  return encodeBase64(out);
}

}  // namespace tollivan::testutil
