#include "db/protected_value.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "common/backend_dir.h"
#include "common/base64.h"
#include "common/env_settings.h"

namespace tollivan {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// The key's bytes are wiped when it goes, whichever way.
class KeyBytes {
 public:
  explicit KeyBytes(std::string key) : key_(std::move(key)) {}
  ~KeyBytes() { OPENSSL_cleanse(key_.data(), key_.size()); }
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  std::string_view view() const { return key_; }

 private:
  std::string key_;
};

// AES-256-GCM with one key: the key schedule is made once, each value only sets its nonce.
class GcmOpener {
 public:
  GcmOpener() = default;
  ~GcmOpener() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
  }
  GcmOpener(const GcmOpener&) = delete;
  GcmOpener& operator=(const GcmOpener&) = delete;

  // False when the key is not 32 bytes or OpenSSL cannot set the cipher up.
  bool setKey(std::string_view key) {
    if (key.size() != kKeySize) return false;
    cipher_ = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    ctx_ = EVP_CIPHER_CTX_new();
    if (cipher_ == nullptr || ctx_ == nullptr) return false;
    return EVP_DecryptInit_ex2(ctx_, cipher_, reinterpret_cast<const unsigned char*>(key.data()),
                               nullptr, nullptr) == 1;
  }

  std::optional<std::string> open(std::string_view sealed) {
    if (sealed.size() < kNonceSize) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    sealed.remove_prefix(kNonceSize);
    if (sealed.size() < kTagSize || sealed.size() > static_cast<std::size_t>(INT_MAX)) {
      return std::nullopt;
    }
    const std::size_t textSize = sealed.size() - kTagSize;
    const auto* cipherText = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string plain(textSize, '\0');
    int written = 0;
    int finalWritten = 0;
    unsigned char tag[kTagSize];
    std::copy_n(cipherText + textSize, kTagSize, tag);
    const bool ok =
        EVP_DecryptInit_ex2(ctx_, nullptr, nullptr, nonce, nullptr) == 1 &&
        EVP_DecryptUpdate(ctx_, reinterpret_cast<unsigned char*>(plain.data()), &written,
                          cipherText, static_cast<int>(textSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
        EVP_DecryptFinal_ex(ctx_, reinterpret_cast<unsigned char*>(plain.data()) + written,
                            &finalWritten) == 1;
    if (!ok) {
      OPENSSL_cleanse(plain.data(), plain.size());
      return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(written + finalWritten));
    return plain;
  }

 private:
  EVP_CIPHER* cipher_ = nullptr;
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

std::string openOrKeep(GcmOpener& opener, const std::string& text) {
  const auto sealed = decodeBase64(text);
  if (!sealed) return text;
  auto plain = opener.open(*sealed);
  return plain ? std::move(*plain) : text;
}

}  // namespace

std::string decryptString(const std::string& text) {
  if (text.empty()) return text;
  return db::decryptWithKey(text, KeyBytes(getMasterKeyFromEnv()).view());
}

namespace db {

std::string decryptWithKey(const std::string& text, std::string_view key) {
  if (text.empty()) return text;
  GcmOpener opener;
  if (!opener.setKey(key)) return text;
  return openOrKeep(opener, text);
}

struct Decryptor::State {
  explicit State(std::string key) : key(std::move(key)) {
    usable = opener.setKey(this->key.view());
  }
  KeyBytes key;
  GcmOpener opener;
  bool usable = false;
};

Decryptor::Decryptor(std::string backendDir) : backendDir_(std::move(backendDir)) {}

Decryptor::~Decryptor() = default;

std::string Decryptor::decrypt(const std::string& text) {
  if (text.empty()) return text;
  if (!state_) state_ = std::make_unique<State>(readMasterKey(backendDir_));
  if (!state_->usable) return text;
  return openOrKeep(state_->opener, text);
}

}  // namespace db
}  // namespace tollivan
