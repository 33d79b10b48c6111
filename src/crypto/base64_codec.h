#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tollivan::crypto {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) by the crypto library;
// common/base64.h checks a text's shape before it comes here.
std::string encodeBase64Block(std::string_view bytes);
// The bytes of whole groups of four; nullopt when the library refuses the text.
std::optional<std::string> decodeBase64Block(std::string_view text);

}  // namespace tollivan::crypto
