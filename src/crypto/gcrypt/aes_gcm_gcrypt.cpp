/*
 * Decrypts AES-256-GCM values with libgcrypt. setKey opens one cipher handle and loads the key;
 * each open then sets a nonce, decrypts and checks the tag on that same handle, which is why calls
 * must not overlap.
 */
#include <gcrypt.h>

#include "crypto/aes_gcm.h"
#include "crypto/gcrypt/gcrypt_ready.h"
#include "crypto/secure_memory.h"

namespace tollivan::crypto {

struct AesGcmOpener::State {
  ~State() { gcry_cipher_close(handle); }
  gcry_cipher_hd_t handle = nullptr;
};

AesGcmOpener::AesGcmOpener() : state_(std::make_unique<State>()) {}

AesGcmOpener::~AesGcmOpener() = default;

bool AesGcmOpener::setKey(std::string_view key) {
  // Once a handle exists the key is fixed, and a further setKey returns false.
  if (key.size() != kKeySize || state_->handle != nullptr) return false;
  makeGcryptReady();
  if (gcry_cipher_open(&state_->handle, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0) != 0) {
    // A null handle is what makes open refuse to work.
    state_->handle = nullptr;
    return false;
  }
  return gcry_cipher_setkey(state_->handle, key.data(), key.size()) == 0;
}

std::optional<std::string> AesGcmOpener::open(std::string_view nonce, std::string_view cipherText,
                                              std::string_view tag) {
  if (state_->handle == nullptr || nonce.size() != kNonceSize || tag.size() != kTagSize) {
    return std::nullopt;
  }
  gcry_cipher_hd_t h = state_->handle;
  std::string plain(cipherText.size(), '\0');
  // Setting the nonce starts a new message with the same key.
  const bool ok =
      gcry_cipher_setiv(h, nonce.data(), nonce.size()) == 0 && gcry_cipher_final(h) == 0 &&
      gcry_cipher_decrypt(h, plain.data(), plain.size(), cipherText.data(), cipherText.size()) ==
          0 &&
      gcry_cipher_checktag(h, tag.data(), tag.size()) == 0;
  if (!ok) {
    // Decryption comes before the tag check, so on a mismatch the buffer already holds
    // unauthenticated text, which is erased before it is freed.
    wipe(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace tollivan::crypto
