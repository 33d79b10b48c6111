#include "common/random.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <string_view>
#include <vector>

namespace tollivan {

namespace {

// Takes the oldest queued OpenSSL error (with its attached detail, when there is one) and
// empties the queue so that the next call starts clean.
std::string takeOpenSslError() {
  const char* data = nullptr;
  int flags = 0;
  const unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
  std::string text;
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text = buf;
    if (data != nullptr && (flags & ERR_TXT_STRING) != 0 && *data != '\0') {
      text += " (";
      text += data;
      text += ")";
    }
  }
  ERR_clear_error();
  return text.empty() ? "no error reported" : text;
}

// Raw bytes from the generator. The caller wipes them once encoded: they are the secret.
Result<std::vector<unsigned char>> randomBytes(std::size_t n) {
  if (n > static_cast<std::size_t>(INT_MAX)) return fail("RAND_bytes failed: request too large");
  std::vector<unsigned char> bytes(n);
  if (n == 0) return bytes;
  ERR_clear_error();
  if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) {
    return fail("RAND_bytes failed: " + takeOpenSslError());
  }
  return bytes;
}

void wipe(std::vector<unsigned char>& bytes) {
  OPENSSL_cleanse(bytes.data(), bytes.size());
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
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes and a terminating NUL.
  std::string out(4 * ((nBytes + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes->data(),
                                      static_cast<int>(nBytes));
  wipe(*bytes);
  if (written < 0) return fail("EVP_EncodeBlock failed");
  out.resize(static_cast<std::size_t>(written));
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
