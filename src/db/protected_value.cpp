/*
 * Turns stored text back into plain text with AES-GCM, and hands the input back unchanged when a
 * step fails. The free functions build an opener for one call, while Decryptor sets up its key and
 * opener at the first non-empty text and reuses them. Both ways end in openOrKeep, which decodes
 * the Base64 before openSealed splits the bytes.
 */
#include "db/protected_value.h"

#include <optional>

#include "common/backend_dir.h"
#include "common/base64.h"
#include "common/env_settings.h"
#include "crypto/aes_gcm.h"
#include "crypto/secure_memory.h"

namespace tollivan {

// The key's bytes are wiped when it goes, whichever way. Not in the unnamed namespace:
// Decryptor's state, which the header declares, holds one.
class KeyBytes {
 public:
  explicit KeyBytes(std::string key) : key_(std::move(key)) {}
  ~KeyBytes() { crypto::wipe(key_.data(), key_.size()); }
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  std::string_view view() const { return key_; }

 private:
  std::string key_;
};

namespace {

using GcmOpener = crypto::AesGcmOpener;

// A sealed value: the nonce, the cipher text, then the tag.
std::optional<std::string> openSealed(GcmOpener& opener, std::string_view sealed) {
  // With a 12-byte nonce and a 16-byte tag, 27 bytes stop here and 28 pass with an empty cipher
  // text. Without this check the subtraction below could wrap around.
  if (sealed.size() < GcmOpener::kNonceSize + GcmOpener::kTagSize) return std::nullopt;
  const std::string_view nonce = sealed.substr(0, GcmOpener::kNonceSize);
  sealed.remove_prefix(GcmOpener::kNonceSize);
  const std::size_t textSize = sealed.size() - GcmOpener::kTagSize;
  return opener.open(nonce, sealed.substr(0, textSize), sealed.substr(textSize));
}

std::string openOrKeep(GcmOpener& opener, const std::string& text) {
  const auto sealed = decodeBase64(text);
  if (!sealed) return text;
  auto plain = openSealed(opener, *sealed);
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
    // The parameter hides the member and has already been moved from, so this-> is needed to reach
    // the stored key.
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
  // A refused key is remembered too: state_ stays set, so later texts come back unchanged without
  // another read.
  if (!state_->usable) return text;
  return openOrKeep(state_->opener, text);
}

}  // namespace db
}  // namespace tollivan
