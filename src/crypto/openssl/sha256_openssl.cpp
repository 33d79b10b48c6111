#include <openssl/evp.h>

#include "crypto/sha256.h"

namespace tollivan::crypto {

struct Sha256::State {
  State() : ctx(EVP_MD_CTX_new()) {
    // Only an out-of-memory failure stops this; the digest then comes out empty-handed and
    // no file's digest can match it.
    if (ctx != nullptr) EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  }
  ~State() { EVP_MD_CTX_free(ctx); }
  EVP_MD_CTX* ctx;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (state_->ctx != nullptr) EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (state_->ctx != nullptr) EVP_DigestFinal_ex(state_->ctx, digest.data(), &length);
  return digest;
}

}  // namespace tollivan::crypto
