#pragma once

#include <array>
#include <memory>
#include <string_view>

namespace tollivan::crypto {

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 over bytes given piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given; the object is spent afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of `bytes` as 64 lower-case hexadecimal characters.
std::string sha256Hex(std::string_view bytes);
// The digest in the same form.
std::string hexDigest(const Sha256Digest& digest);

}  // namespace tollivan::crypto
