/*
 * Converts between bytes and Base64 through the crypto codec, checking the text's shape before
 * decoding.
 */
#include "common/base64.h"

#include "crypto/base64_codec.h"

namespace tollivan {

namespace {

bool isAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  return crypto::encodeBase64Block(bytes);
}

std::optional<std::string> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  // Padding is at most two, so further "=" signs fail here: "A===" is refused at index 1. Empty
  // text skips the loop and reaches the codec.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!isAlphabet(text[i])) return std::nullopt;
  }
  return crypto::decodeBase64Block(text);
}

}  // namespace tollivan
