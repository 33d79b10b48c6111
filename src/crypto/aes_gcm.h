#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tollivan::crypto {

// AES-256-GCM decryption with one key: the key schedule is made once, each value brings its
// own 12-byte nonce and 16-byte tag. One thread at a time.
class AesGcmOpener {
 public:
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;

  AesGcmOpener();
  ~AesGcmOpener();
  AesGcmOpener(const AesGcmOpener&) = delete;
  AesGcmOpener& operator=(const AesGcmOpener&) = delete;

  // False when the key is not 32 bytes or the cipher cannot be set up.
  bool setKey(std::string_view key);

  // The plain text, or nullopt when the tag does not match (wrong key, altered bytes) or the
  // sizes are wrong. No additional authenticated data.
  std::optional<std::string> open(std::string_view nonce, std::string_view cipherText,
                                  std::string_view tag);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tollivan::crypto
