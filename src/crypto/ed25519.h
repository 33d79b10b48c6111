#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/error.h"

namespace tollivan::crypto {

// The 32 raw bytes of an Ed25519 public key.
using Ed25519PublicKey = std::array<unsigned char, 32>;

// Whether `signature` (64 raw bytes) is the Ed25519 signature of `message` under `key`.
bool ed25519Verifies(const Ed25519PublicKey& key, std::string_view message,
                     std::string_view signature);

// The raw key of a PEM "PUBLIC KEY" block holding an Ed25519 key (what `openssl pkey
// -pubout` writes). The error says what the block is not.
Result<Ed25519PublicKey> ed25519KeyFromPem(std::string_view pem);

// The 64-byte signature of `message` under the Ed25519 private key in a PEM file (`openssl
// genpkey -algorithm ed25519`); an encrypted key asks for its passphrase at the terminal.
Result<std::string> ed25519SignWithKeyFile(const std::string& privateKeyFile,
                                           std::string_view message);

}  // namespace tollivan::crypto
