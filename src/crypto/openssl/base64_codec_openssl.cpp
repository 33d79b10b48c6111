/*
 * Converts between bytes and Base64 with OpenSSL's block functions, correcting the buffer sizes
 * and padding count that these leave to the caller.
 */
#include <openssl/evp.h>

#include <climits>

#include "crypto/base64_codec.h"

namespace tollivan::crypto {

std::string encodeBase64Block(std::string_view bytes) {
  // The limit is 1610612730 bytes, which encode to 2147483640 characters, still within an int.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX / 4 * 3 - 3)) return "";
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes and a terminating NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  // Drops the NUL: "foob" gets a buffer of 4 * 2 + 1 = 9 and keeps 8 characters.
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return out;
}

std::optional<std::string> decodeBase64Block(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  if (out.empty()) return out;
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  // For "Zg==" the library reports 3 bytes; taking off 2 for the padding leaves the single byte
  // "f".
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

}  // namespace tollivan::crypto
