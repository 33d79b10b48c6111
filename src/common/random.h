#pragma once

#include <cstddef>
#include <string>

#include "common/error.h"

namespace tollivan {

// Secrets drawn from the crypto library's cryptographically secure generator. Each fails,
// carrying the library's own failure text, when the generator cannot deliver; nothing is
// ever faked.

// nBytes random bytes as 2*nBytes lower-case hexadecimal characters.
Result<std::string> randHex(std::size_t nBytes);

// nBytes random bytes in standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
Result<std::string> randBase64(std::size_t nBytes);

// n characters of [a-zA-Z0-9], each the alphabet's character at (random byte % 62).
Result<std::string> randString(std::size_t n);

// A random RFC 4122 version-4 UUID in its 8-4-4-4-12 lower-case form.
Result<std::string> generateUUID();

}  // namespace tollivan
