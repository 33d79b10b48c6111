#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace tollivan::update {

// The 32 raw bytes of an Ed25519 public key.
using PublicKey = std::array<unsigned char, 32>;

// What a publisher signs for one package:
// "tollivan-update-v1\n<package name>\n<version>\n<sha256 lower-case hex>\n".
std::string signedUpdateText(std::string_view packageName, std::string_view version,
                             std::string_view sha256Hex);

// A public key written as base64 of its 32 raw bytes, or as a PEM "PUBLIC KEY" block (what
// `openssl pkey -pubout` writes).
Result<PublicKey> parsePublicKey(std::string_view text);

// Ok when `signatureBase64` (base64 of a 64-byte Ed25519 signature) signs `text` under one
// of `keys`. The error says why not: no key to check with, a signature that is not base64 of
// 64 bytes, or no key whose signature it is.
Status verifySignature(std::string_view text, std::string_view signatureBase64,
                       const std::vector<PublicKey>& keys);

// Signs `text` with the Ed25519 private key in a PEM file (`openssl genpkey -algorithm
// ed25519`); the signature as base64.
Result<std::string> signText(const std::string& privateKeyFile, std::string_view text);

// The public keys in a directory (files ending in ".pub", one key each) that root owns and
// nobody else may change, itself and every directory above it; none when it is missing or
// not so protected, and a file that is not protected the same way or holds no key is
// skipped.
std::vector<PublicKey> keysFromProtectedDirectory(const std::string& dir);

}  // namespace tollivan::update
