#pragma once

#include <cstddef>

#include "common/error.h"

namespace tollivan::crypto {

// Fills the buffer from the cryptographically secure generator. The error names what the
// generator said ("RAND_bytes failed: <reason>"); nothing is ever faked.
Status fillRandom(unsigned char* data, std::size_t size);

}  // namespace tollivan::crypto
