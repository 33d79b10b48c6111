#include "update/release_keys.h"

#include <array>
#include <string_view>

namespace tollivan::update {

std::vector<PublicKey> releaseUpdateKeys() {
  // Base64 of the raw 32-byte public keys; an empty slot is skipped.
  static constexpr std::array<std::string_view, 2> kSlots = {
      "oKMDIe7jCZgAD7Tq2s2i1gqTlc8Hi5e3/hr1TmErGT8=",
      "",
  };
  std::vector<PublicKey> keys;
  for (std::string_view slot : kSlots) {
    if (slot.empty()) continue;
    if (auto key = parsePublicKey(slot)) keys.push_back(*key);
  }
  return keys;
}

}  // namespace tollivan::update
