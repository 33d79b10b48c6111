/*
 * Hashes with libgcrypt through one digest handle per object, which update feeds and finish reads.
 * Without a handle, update does nothing and finish returns zeros.
 */
#include <gcrypt.h>

#include <algorithm>

#include "crypto/gcrypt/gcrypt_ready.h"
#include "crypto/sha256.h"

namespace tollivan::crypto {

struct Sha256::State {
  State() {
    makeGcryptReady();
    gcry_md_open(&handle, GCRY_MD_SHA256, 0);
  }
  ~State() { gcry_md_close(handle); }
  gcry_md_hd_t handle = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (state_->handle != nullptr) gcry_md_write(state_->handle, bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  if (state_->handle == nullptr) return digest;
  // Reading finalises the hash. The result lives in the handle's memory, so it is copied out
  // before the handle closes.
  const unsigned char* result = gcry_md_read(state_->handle, GCRY_MD_SHA256);
  if (result != nullptr) std::copy_n(result, digest.size(), digest.begin());
  return digest;
}

}  // namespace tollivan::crypto
