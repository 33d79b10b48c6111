// The check an update passes before it is installed, on a 512 MB package: hashing it with
// computeSHA256 and verifying the Ed25519 signature over the signed text, against sha256sum
// hashing the same file in the same run. The signature costs microseconds, so the check should
// run about as fast as the hash alone. Aim: at least 0.9x sha256sum.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "update/signature.h"
#include "update/transfer.h"

namespace fs = std::filesystem;
using namespace tollivan;

namespace {

constexpr std::size_t kSize = 512u << 20;

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A fresh key pair: the private half as a PEM file for signText, the public half raw.
bool makeKey(const fs::path& pemFile, update::PublicKey& publicKey) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
  if (!key) return false;
  std::size_t length = publicKey.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &length) != 1) return false;
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(pemFile.c_str(), "w"), BIO_free);
  return out &&
         PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

}  // namespace

int main() {
  const fs::path dir =
      fs::temp_directory_path() / ("tollivan-check-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  const fs::path file = dir / "tollivan.deb";
  {
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream out(file, std::ios::binary);
    for (std::size_t written = 0; written < kSize; written += block.size()) {
      block[0] = static_cast<char>(written >> 20);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const auto cleanUp = [&] {
    std::error_code ec;
    fs::remove_all(dir, ec);
  };

  update::PublicKey publicKey{};
  const fs::path keyFile = dir / "key.pem";
  if (!makeKey(keyFile, publicKey)) return std::fprintf(stderr, "no key\n"), cleanUp(), 1;
  auto digest = update::computeSHA256(file.string());
  if (!digest) return std::fprintf(stderr, "%s\n", digest.error().text().c_str()), cleanUp(), 1;
  auto signature =
      update::signText(keyFile.string(), update::signedUpdateText("tollivan", "1.0.15", *digest));
  if (!signature) {
    return std::fprintf(stderr, "%s\n", signature.error().text().c_str()), cleanUp(), 1;
  }

  platform::ProcessSpec sha256sum;
  sha256sum.program = "sha256sum";
  sha256sum.args = {file.string()};
  std::string ignored;
  (void)platform::runAndCollect(sha256sum, ignored);  // both start from a warm page cache
  double ours = 1e9, theirs = 1e9;
  bool verified = true;
  std::string theirDigest;
  for (int round = 0; round < 3; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    auto hashed = update::computeSHA256(file.string());
    const Status checked =
        hashed ? update::verifySignature(update::signedUpdateText("tollivan", "1.0.15", *hashed),
                                         *signature, {publicKey})
               : Status(hashed.error());
    ours = std::min(ours, seconds(std::chrono::steady_clock::now() - t0));
    verified = verified && checked.has_value();
    t0 = std::chrono::steady_clock::now();
    std::string out;
    if (!platform::runAndCollect(sha256sum, out)) return cleanUp(), 1;
    theirs = std::min(theirs, seconds(std::chrono::steady_clock::now() - t0));
    theirDigest = out.substr(0, 64);
  }
  cleanUp();
  const double mb = static_cast<double>(kSize) / (1 << 20);
  std::printf("check          %8.1f MB/s  %.3f s  (hash and signature, %s)\n", mb / ours, ours,
              verified ? "verified" : "NOT VERIFIED");
  std::printf("sha256sum      %8.1f MB/s  %.3f s  (baseline)\n", mb / theirs, theirs);
  std::printf("ratio          %8.2f     (aim >= 0.90)  digests %s\n", theirs / ours,
              *digest == theirDigest ? "agree" : "DIFFER");
  return 0;
}
