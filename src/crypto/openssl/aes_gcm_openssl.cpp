/*
 * Decrypts AES-256-GCM values with OpenSSL's EVP interface. setKey fetches the cipher and loads
 * the key into a context; each open then gives that context a new nonce, decrypts, sets the
 * expected tag and lets the final step compare it. The context carries state between these steps,
 * so calls must not overlap.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>

#include "crypto/aes_gcm.h"

namespace tollivan::crypto {

struct AesGcmOpener::State {
  // Both OpenSSL free functions accept null, so a state that never got a key can be destroyed as
  // well.
  ~State() {
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
  }
  EVP_CIPHER* cipher = nullptr;
  EVP_CIPHER_CTX* ctx = nullptr;
};

AesGcmOpener::AesGcmOpener() : state_(std::make_unique<State>()) {}

AesGcmOpener::~AesGcmOpener() = default;

bool AesGcmOpener::setKey(std::string_view key) {
  if (key.size() != kKeySize || state_->ctx != nullptr) return false;
  state_->cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  state_->ctx = EVP_CIPHER_CTX_new();
  if (state_->cipher == nullptr || state_->ctx == nullptr) return false;
  // The nonce is left null here. open does the reverse, passing a nonce with null cipher and key,
  // so the key schedule is kept.
  return EVP_DecryptInit_ex2(state_->ctx, state_->cipher,
                             reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                             nullptr) == 1;
}

std::optional<std::string> AesGcmOpener::open(std::string_view nonce, std::string_view cipherText,
                                              std::string_view tag) {
  // EVP_DecryptUpdate takes its length as an int, hence the upper limit.
  if (state_->ctx == nullptr || nonce.size() != kNonceSize || tag.size() != kTagSize ||
      cipherText.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  std::string plain(cipherText.size(), '\0');
  int written = 0;
  int finalWritten = 0;
  // The ctrl call wants a pointer to non-const data, which a string_view cannot give.
  unsigned char tagCopy[kTagSize];
  tag.copy(reinterpret_cast<char*>(tagCopy), kTagSize);
  EVP_CIPHER_CTX* ctx = state_->ctx;
  const bool ok =
      EVP_DecryptInit_ex2(ctx, nullptr, nullptr,
                          reinterpret_cast<const unsigned char*>(nonce.data()), nullptr) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &written,
                        reinterpret_cast<const unsigned char*>(cipherText.data()),
                        static_cast<int>(cipherText.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tagCopy) == 1 &&
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + written,
                          &finalWritten) == 1;
  if (!ok) {
    // The text was written before the tag was compared, so it is erased when any step fails.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(written + finalWritten));
  return plain;
}

}  // namespace tollivan::crypto
