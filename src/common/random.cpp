#include "common/random.h"

#include <string_view>
#include <vector>

#include "common/base64.h"
#include "crypto/random_bytes.h"
#include "crypto/secure_memory.h"

namespace tollivan {

namespace {

// Raw bytes from the generator. The caller wipes them once encoded: they are the secret.
Result<std::vector<unsigned char>> randomBytes(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  if (Status filled = crypto::fillRandom(bytes.data(), n); !filled) return filled.error();
  return bytes;
}

void wipe(std::vector<unsigned char>& bytes) {
  crypto::wipe(bytes.data(), bytes.size());
}

}  // namespace

Result<std::string> randHex(std::size_t nBytes) {
  auto bytes = randomBytes(nBytes);
  if (!bytes) return bytes.error();
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * nBytes);
  for (unsigned char b : *bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  wipe(*bytes);
  return out;
}

Result<std::string> randBase64(std::size_t nBytes) {
  auto bytes = randomBytes(nBytes);
  if (!bytes) return bytes.error();
  std::string out =
      encodeBase64(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  wipe(*bytes);
  return out;
}

Result<std::string> randString(std::size_t n) {
  auto bytes = randomBytes(n);
  if (!bytes) return bytes.error();
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  out.reserve(n);
  // The modulo is slightly biased towards the first 8 characters; the backend's key format
  // is defined this way, and 32 characters keep well over 180 bits either way.
  for (unsigned char b : *bytes) out += kAlphabet[b % kAlphabet.size()];
  wipe(*bytes);
  return out;
}

Result<std::string> generateUUID() {
  auto bytes = randomBytes(16);
  if (!bytes) return bytes.error();
  auto& b = *bytes;
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[b[i] >> 4];
    out += kDigits[b[i] & 0x0f];
  }
  return out;
}

}  // namespace tollivan
