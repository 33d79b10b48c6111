/*
 * Verifies Ed25519 signatures with libgcrypt, which takes key, signature and data as
 * S-expressions. build makes each one and its smart pointer releases it on every return path.
 * Signing only returns an error here.
 */
#include <gcrypt.h>

#include <memory>

#include "crypto/ed25519.h"
#include "crypto/gcrypt/gcrypt_ready.h"

namespace tollivan::crypto {

namespace {

constexpr std::size_t kSignatureSize = 64;

struct SexpDeleter {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpDeleter>;

// libgcrypt's %b takes the length as an int.
Sexp build(const char* format, auto... args) {
  gcry_sexp_t sexp = nullptr;
  // Malformed input and lack of memory both end as an empty pointer, which the caller tests before
  // use.
  if (gcry_sexp_build(&sexp, nullptr, format, args...) != 0) return nullptr;
  return Sexp(sexp);
}

}  // namespace

bool ed25519Verifies(const Ed25519PublicKey& key, std::string_view message,
                     std::string_view signature) {
  // 0x7fffffff is the largest int, so the cast of the message length below cannot overflow.
  if (signature.size() != kSignatureSize || message.size() > 0x7fffffff) return false;
  makeGcryptReady();
  const Sexp publicKey = build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                               static_cast<int>(key.size()), key.data());
  // The 64 bytes are two halves: r is bytes 0 to 31, s is bytes 32 to 63. The size check above
  // makes both reads stay inside.
  const Sexp signed_ =
      build("(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32, signature.data() + 32);
  const Sexp data = build("(data (flags eddsa) (hash-algo sha512) (value %b))",
                          static_cast<int>(message.size()), message.data());
  if (!publicKey || !signed_ || !data) return false;
  return gcry_pk_verify(signed_.get(), data.get(), publicKey.get()) == 0;
}

// Releases are signed on the publisher's Linux machine; the Windows program only checks.
Result<std::string> ed25519SignWithKeyFile(const std::string& privateKeyFile, std::string_view) {
  return fail("cannot sign with " + privateKeyFile + ": signing is done on Linux");
}

}  // namespace tollivan::crypto
