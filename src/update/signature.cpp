#include "update/signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "common/base64.h"
#include "platform/private_copy.h"

namespace tollivan::update {

namespace {

constexpr std::size_t kSignatureSize = 64;
// A key file is a line or a short PEM block; anything far larger is not one.
constexpr std::uintmax_t kKeyFileLimit = 16 * 1024;

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// OpenSSL keeps failures in a per-thread queue; one left behind would be reported later by
// whatever else uses OpenSSL on this thread (the HTTPS client), as if it were its own.
struct ClearOpenSslErrors {
  ~ClearOpenSslErrors() { ERR_clear_error(); }
};

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

bool signedBy(std::string_view text, std::string_view signature, const PublicKey& key) {
  PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
               EVP_PKEY_free);
  MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  // Ed25519 hashes the message itself, so it takes no digest and only the one-shot call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(text),
                          text.size()) == 1;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  std::error_code ec;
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
  return fmt::format("tollivan-update-v1\n{}\n{}\n{}\n", packageName, version, sha256Hex);
}

Result<PublicKey> parsePublicKey(std::string_view text) {
  ClearOpenSslErrors clear;
  text = trimmed(text);
  PublicKey key{};
  if (text.starts_with("-----BEGIN")) {
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
    if (!bio) return fail("public key: out of memory");
    PkeyPtr pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!pkey) return fail("public key: not a PEM PUBLIC KEY block");
    if (!EVP_PKEY_is_a(pkey.get(), "ED25519")) return fail("public key: not an Ed25519 key");
    std::size_t length = key.size();
    if (EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &length) != 1 || length != key.size()) {
      return fail("public key: cannot read its raw bytes");
    }
    return key;
  }
  const auto raw = decodeBase64(text);
  if (!raw || raw->size() != key.size()) return fail("public key: not base64 of 32 bytes");
  std::copy(raw->begin(), raw->end(), key.begin());
  return key;
}

Status verifySignature(std::string_view text, std::string_view signatureBase64,
                       const std::vector<PublicKey>& keys) {
  ClearOpenSslErrors clear;
  if (keys.empty()) return fail("no key to check against");
  const auto signature = decodeBase64(signatureBase64);
  if (!signature || signature->size() != kSignatureSize) {
    return fail("signature is not base64 of 64 bytes");
  }
  for (const PublicKey& key : keys) {
    if (signedBy(text, *signature, key)) return ok();
  }
  return fail("no trusted key signed this package");
}

Result<std::string> signText(const std::string& privateKeyFile, std::string_view text) {
  ClearOpenSslErrors clear;
  BioPtr bio(BIO_new_file(privateKeyFile.c_str(), "r"), BIO_free);
  if (!bio) return fail(fmt::format("cannot open private key {}", privateKeyFile));
  // An encrypted key asks for its passphrase at the terminal (OpenSSL's default prompt).
  PkeyPtr pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!pkey) return fail(fmt::format("{} holds no PEM private key", privateKeyFile));
  if (!EVP_PKEY_is_a(pkey.get(), "ED25519")) {
    return fail(fmt::format("{} is not an Ed25519 private key", privateKeyFile));
  }
  MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return fail("sign: cannot start");
  }
  std::string signature(kSignatureSize, '\0');
  std::size_t length = signature.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     bytes(text), text.size()) != 1 ||
      length != kSignatureSize) {
    return fail("sign: failed");
  }
  return encodeBase64(signature);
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
  if (ec) return keys;
  // The order of a directory listing is the file system's; a sorted one reads the same
  // on every machine.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    if (!platform::ownedByRootAndProtected(file.string())) continue;
    const auto content = readSmallFile(file);
    if (!content) continue;
    if (auto key = parsePublicKey(*content)) keys.push_back(*key);
  }
  return keys;
}

}  // namespace tollivan::update
