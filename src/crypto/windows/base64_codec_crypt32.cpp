/*
 * Converts raw bytes to Base64 on one line and back through CryptoAPI, each direction in two
 * calls: one without a buffer to learn the length, one to fill a string of that length.
 */
#include <windows.h>
// wincrypt.h needs windows.h's types first.
#include <wincrypt.h>

#include "crypto/base64_codec.h"

namespace tollivan::crypto {

std::string encodeBase64Block(std::string_view bytes) {
  // The cap keeps the output, four characters for three bytes, below 2^31: 0x3fffffff bytes give
  // 1431655764.
  if (bytes.empty() || bytes.size() > 0x3fffffff) return "";
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  const auto size = static_cast<DWORD>(bytes.size());
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  if (!CryptBinaryToStringA(data, size, kFlags, nullptr, &length)) return "";
  std::string out(length, '\0');
  if (!CryptBinaryToStringA(data, size, kFlags, out.data(), &length)) return "";
  // The length given back leaves out the terminating NUL.
  out.resize(length);
  return out;
}

std::optional<std::string> decodeBase64Block(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > 0x7fffffff) return std::nullopt;
  // Answered here because CryptStringToBinaryA takes a length of 0 to mean NUL-terminated text,
  // which a string_view need not be.
  if (text.empty()) return std::string();
  const auto size = static_cast<DWORD>(text.size());
  DWORD length = 0;
  if (!CryptStringToBinaryA(text.data(), size, CRYPT_STRING_BASE64, nullptr, &length, nullptr,
                            nullptr)) {
    return std::nullopt;
  }
  std::string out(length, '\0');
  if (!CryptStringToBinaryA(text.data(), size, CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(out.data()), &length, nullptr, nullptr)) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace tollivan::crypto
