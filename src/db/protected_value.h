#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tollivan {

// The plain text of a protected value: standard Base64 of a 12-byte nonce followed by the
// AES-256-GCM ciphertext and its 16-byte tag, under the master key of the backend's .env
// (looked up afresh at each call). Nothing marks a value as protected, so any failure (no
// key, not Base64, too short, wrong key, altered bytes) gives the text back as it was.
// The empty text comes back at once, without reading .env.
std::string decryptString(const std::string& text);

namespace db {

// decryptString with the key given; a key that is not exactly 32 bytes decrypts nothing.
std::string decryptWithKey(const std::string& text, std::string_view key);

// decryptString for the values of one operation: the key is read from <backendDir>/.env at
// the first value that needs it and then kept (and wiped) with this object, and the cipher
// context is set up once. One thread at a time.
class Decryptor {
 public:
  explicit Decryptor(std::string backendDir);
  ~Decryptor();
  Decryptor(const Decryptor&) = delete;
  Decryptor& operator=(const Decryptor&) = delete;

  std::string decrypt(const std::string& text);

 private:
  struct State;
  std::string backendDir_;
  std::unique_ptr<State> state_;
};

}  // namespace db
}  // namespace tollivan
