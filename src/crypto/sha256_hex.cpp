/*
 * Hashes a byte string in one call and writes the digest as lowercase hex, high nibble first: byte
 * 0x3a becomes "3a".
 */
#include <string>

#include "crypto/sha256.h"

namespace tollivan::crypto {

std::string hexDigest(const Sha256Digest& digest) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0f];
  }
  return hex;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hexDigest(hash.finish());
}

}  // namespace tollivan::crypto
