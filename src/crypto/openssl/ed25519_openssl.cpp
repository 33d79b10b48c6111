/*
 * Verifies and makes Ed25519 signatures and reads public keys from PEM with OpenSSL. Each function
 * builds its OpenSSL objects in smart pointers, so every early return frees them, and starts with
 * a guard that empties the thread's error queue on the way out. Failures reach the caller as false
 * or as a message.
 */
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fmt/format.h>

#include <memory>

#include "crypto/ed25519.h"

namespace tollivan::crypto {

namespace {

constexpr std::size_t kSignatureSize = 64;

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// OpenSSL keeps failures in a per-thread queue; one left behind would be reported later by
// whatever else uses OpenSSL on this thread (the HTTPS client), as if it were its own.
struct ClearOpenSslErrors {
  // Runs on every return path, and clears errors that were queued before the function began as
  // well.
  ~ClearOpenSslErrors() { ERR_clear_error(); }
};

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

bool ed25519Verifies(const Ed25519PublicKey& key, std::string_view message,
                     std::string_view signature) {
  // Declared first so that it is destroyed last, after the smart pointers have freed their
  // objects.
  ClearOpenSslErrors clear;
  if (signature.size() != kSignatureSize) return false;
  PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
               EVP_PKEY_free);
  MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  // Ed25519 hashes the message itself, so it takes no digest and only the one-shot call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a valid signature; 0 is a mismatch and negative values are other errors, so the
  // result must not be used as a plain truth value.
  return EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message),
                          message.size()) == 1;
}

Result<Ed25519PublicKey> ed25519KeyFromPem(std::string_view pem) {
  ClearOpenSslErrors clear;
  Ed25519PublicKey key{};
  // The BIO reads straight from the caller's text without copying it, so pem must stay alive until
  // the key is parsed.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return fail("public key: out of memory");
  PkeyPtr pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!pkey) return fail("public key: not a PEM PUBLIC KEY block");
  // The PEM reader accepts other key types too, such as P-256, so the type has to be checked
  // before the raw bytes are asked for.
  if (!EVP_PKEY_is_a(pkey.get(), "ED25519")) return fail("public key: not an Ed25519 key");
  // Goes in as the room available and comes out as the bytes written; both must be 32.
  std::size_t length = key.size();
  if (EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &length) != 1 || length != key.size()) {
    return fail("public key: cannot read its raw bytes");
  }
  return key;
}

Result<std::string> ed25519SignWithKeyFile(const std::string& privateKeyFile,
                                           std::string_view message) {
  ClearOpenSslErrors clear;
  BioPtr bio(BIO_new_file(privateKeyFile.c_str(), "r"), BIO_free);
  if (!bio) return fail(fmt::format("cannot open private key {}", privateKeyFile));
  // With no passphrase callback given, OpenSSL's default one prompts for an encrypted key.
  PkeyPtr pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!pkey) return fail(fmt::format("{} holds no PEM private key", privateKeyFile));
  if (!EVP_PKEY_is_a(pkey.get(), "ED25519")) {
    return fail(fmt::format("{} is not an Ed25519 private key", privateKeyFile));
  }
  MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest is null for the same reason as in verification: Ed25519 does its own hashing.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return fail("sign: cannot start");
  }
  std::string signature(kSignatureSize, '\0');
  // Holds the buffer size on entry and the signature's length afterwards, which is checked below.
  std::size_t length = signature.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     bytes(message), message.size()) != 1 ||
      length != kSignatureSize) {
    return fail("sign: failed");
  }
  return signature;
}

}  // namespace tollivan::crypto
