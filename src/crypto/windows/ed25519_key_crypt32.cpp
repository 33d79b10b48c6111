/*
 * Turns PEM text into a raw Ed25519 public key in three stages: PEM to DER, DER to a key structure
 * that CryptoAPI allocates, and a copy of the key bytes once algorithm and length fit.
 */
#include <windows.h>
// wincrypt.h needs windows.h's types first.
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "crypto/ed25519.h"

namespace tollivan::crypto {

namespace {

// Ed25519's algorithm identifier (RFC 8410).
constexpr const char* kEd25519Oid = "1.3.101.112";

std::optional<std::vector<BYTE>> derOfPem(std::string_view pem) {
  const auto size = static_cast<DWORD>(pem.size());
  // With no buffer the first call only reports the length; the second fills der.
  DWORD length = 0;
  if (!CryptStringToBinaryA(pem.data(), size, CRYPT_STRING_BASE64HEADER, nullptr, &length, nullptr,
                            nullptr)) {
    return std::nullopt;
  }
  std::vector<BYTE> der(length);
  if (!CryptStringToBinaryA(pem.data(), size, CRYPT_STRING_BASE64HEADER, der.data(), &length,
                            nullptr, nullptr)) {
    return std::nullopt;
  }
  der.resize(length);
  return der;
}

}  // namespace

Result<Ed25519PublicKey> ed25519KeyFromPem(std::string_view pem) {
  // Must precede derOfPem, which narrows the size to a DWORD; requiring the marker also rules out
  // empty text, whose length 0 would mean NUL-terminated.
  if (pem.size() > 0x7fffffff || pem.find("-----BEGIN PUBLIC KEY-----") == std::string_view::npos) {
    return fail("public key: not a PEM PUBLIC KEY block");
  }
  const auto der = derOfPem(pem);
  if (!der) return fail("public key: not a PEM PUBLIC KEY block");
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD infoSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der->data(),
                           static_cast<DWORD>(der->size()), CRYPT_DECODE_ALLOC_FLAG, nullptr, &info,
                           &infoSize)) {
    return fail("public key: not a PEM PUBLIC KEY block");
  }
  Ed25519PublicKey key{};
  const bool ed25519 = info->Algorithm.pszObjId != nullptr &&
                       std::strcmp(info->Algorithm.pszObjId, kEd25519Oid) == 0;
  const bool whole = info->PublicKey.cbData == key.size() && info->PublicKey.cUnusedBits == 0;
  // The bytes are copied before LocalFree because info and what it points to share one allocation;
  // keeping both checks in flags lets each outcome pass through that one release.
  if (ed25519 && whole) std::copy_n(info->PublicKey.pbData, key.size(), key.begin());
  LocalFree(info);
  if (!ed25519) return fail("public key: not an Ed25519 key");
  if (!whole) return fail("public key: cannot read its raw bytes");
  return key;
}

}  // namespace tollivan::crypto
