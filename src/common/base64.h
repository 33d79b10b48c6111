#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tollivan {

// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).
std::string encodeBase64(std::string_view bytes);

// The bytes of a standard Base64 text, or nullopt unless the text is whole groups of four
// alphabet characters with "=" padding only at its end. The crypto libraries' decoders are
// laxer (OpenSSL's accepts padding anywhere), so the shape is checked here first.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace tollivan
