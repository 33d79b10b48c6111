/*
 * Builds the text that a release signature covers, signs it, and checks signatures against a list
 * of public keys. Keys come in through parsePublicKey, directly or from the files that
 * keysFromProtectedDirectory accepts. Signatures travel as base64 and are decoded to raw bytes
 * before any key is tried. Failures to parse, sign or verify come back as error values, while
 * unusable key files are passed over.
 */
#include "update/signature.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "common/base64.h"
#include "common/trimmed.h"
#include "crypto/ed25519.h"
#include "platform/private_copy.h"

namespace tollivan::update {

namespace {

constexpr std::size_t kSignatureSize = 64;
// A key file is a line or a short PEM block; anything far larger is not one.
constexpr std::uintmax_t kKeyFileLimit = 16 * 1024;

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  std::error_code ec;
  // The size is asked for first, so an oversized file is turned away before any of it is read into
  // memory.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kKeyFileLimit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return content;
}

}  // namespace

std::string signedUpdateText(std::string_view packageName, std::string_view version,
                             std::string_view sha256Hex) {
  // Signer and verifier must produce the same bytes, so a change to the order, the line ends or
  // the first line makes existing signatures fail.
  return fmt::format("tollivan-update-v1\n{}\n{}\n{}\n", packageName, version, sha256Hex);
}

Result<PublicKey> parsePublicKey(std::string_view text) {
  text = trimmed(text);
  if (text.starts_with("-----BEGIN")) return crypto::ed25519KeyFromPem(text);
  PublicKey key{};
  const auto raw = decodeBase64(text);
  // The exact size matters for the copy below, which writes as many bytes as were decoded into a
  // 32-byte array.
  if (!raw || raw->size() != key.size()) return fail("public key: not base64 of 32 bytes");
  std::copy(raw->begin(), raw->end(), key.begin());
  return key;
}

Status verifySignature(std::string_view text, std::string_view signatureBase64,
                       const std::vector<PublicKey>& keys) {
  if (keys.empty()) return fail("no key to check against");
  // The signature is not trimmed here, unlike a key's text; a trailing newline makes it malformed.
  const auto signature = decodeBase64(signatureBase64);
  if (!signature || signature->size() != kSignatureSize) {
    return fail("signature is not base64 of 64 bytes");
  }
  for (const PublicKey& key : keys) {
    if (crypto::ed25519Verifies(key, text, *signature)) return ok();
  }
  return fail("no trusted key signed this package");
}

Result<std::string> signText(const std::string& privateKeyFile, std::string_view text) {
  auto signature = crypto::ed25519SignWithKeyFile(privateKeyFile, text);
  if (!signature) return signature.error();
  return encodeBase64(*signature);
}

std::vector<PublicKey> keysFromProtectedDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<PublicKey> keys;
  if (!platform::directoryOwnedByRootAndProtected(dir)) return keys;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".pub") files.push_back(it->path());
  }
  // A listing that breaks off midway yields no keys at all rather than those found so far.
  if (ec) return keys;
  // The order of a directory listing is the file system's; a sorted one reads the same
  // on every machine.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    // A protected directory can still hold a file with looser rights or another owner, so each
    // file is checked on its own.
    if (!platform::ownedByRootAndProtected(file.string())) continue;
    const auto content = readSmallFile(file);
    if (!content) continue;
    if (auto key = parsePublicKey(*content)) keys.push_back(*key);
  }
  return keys;
}

}  // namespace tollivan::update
