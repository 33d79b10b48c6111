// Protected values of the local database, opened with a real key read from a backend tree's
// .env: anything that is not a sealed value comes back unchanged, and a value sealed with
// the key (by OpenSSL, the way the backend seals it) opens to its plain text.
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/base64.h"
#include "db/protected_value.h"
#include "fuzz_support.h"

using namespace tollivan;
using tollivan::fuzz::check;

namespace {

// A throwaway key of this run, in a backend tree found from the working directory.
std::string& runKey() {
  static std::string key;
  return key;
}

std::string seal(std::string_view plain, std::string_view key, const unsigned char* nonce) {
  std::string out(reinterpret_cast<const char*>(nonce), 12);
  std::string cipherText(plain.size(), '\0');
  unsigned char tag[16];
  int written = 0;
  int finalWritten = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const bool ok =
      ctx != nullptr &&
      EVP_EncryptInit_ex2(ctx, EVP_aes_256_gcm(),
                          reinterpret_cast<const unsigned char*>(key.data()), nonce,
                          nullptr) == 1 &&
      EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipherText.data()), &written,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipherText.data()) + written,
                          &finalWritten) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  check(ok, "OpenSSL seals");
  out += cipherText;
  out.append(reinterpret_cast<const char*>(tag), 16);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const fuzz::TempDir dir;
  std::filesystem::create_directory(dir.path() + "/backend");
  unsigned char raw[16];
  check(RAND_bytes(raw, sizeof raw) == 1, "random key");
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : raw) {
    runKey() += kHex[b >> 4];
    runKey() += kHex[b & 15];
  }
  fuzz::writeText(dir.path() + "/backend/.env", "AES_MASTER_KEY=" + runKey() + "\n");
  check(::chdir(dir.path().c_str()) == 0, "chdir into the tree");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const bool sealIt = provider.ConsumeBool();
  unsigned char nonce[12] = {};
  provider.ConsumeData(nonce, sizeof nonce);
  const std::string input = provider.ConsumeRemainingBytesAsString();
  const std::string& key = runKey();

  // Base64 reads back what it wrote, and only canonical texts decode to what encodes back.
  check(decodeBase64(encodeBase64(input)) == input, "Base64 round trip");
  if (const auto bytes = decodeBase64(input)) {
    check(bytes->size() * 4 <= input.size() * 3, "Base64 decodes to at most 3/4 of its size");
  }

  if (sealIt) {
    const std::string sealed = encodeBase64(seal(input, key, nonce));
    check(decryptString(sealed) == input, "a value sealed with the key opens");
    check(db::decryptWithKey(sealed, key) == input, "the same with the key given");
    std::string other = key;
    other[0] = other[0] == 'a' ? 'b' : 'a';
    check(db::decryptWithKey(sealed, other) == sealed, "another key opens nothing");
    return 0;
  }
  // Outside input: the text itself, or what it opens to; the two readers agree.
  const std::string plain = decryptString(input);
  check(plain == db::decryptWithKey(input, key), "decryptString uses the .env key");
  if (plain != input) check(decodeBase64(input).has_value(), "only Base64 texts open");
  return 0;
}
