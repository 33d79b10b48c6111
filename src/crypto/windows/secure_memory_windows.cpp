#include <windows.h>

#include "crypto/secure_memory.h"

namespace tollivan::crypto {

void wipe(void* data, std::size_t size) {
  SecureZeroMemory(data, size);
}

// Neither Windows nor libgcrypt offers a constant-time comparison to programs; this is the
// usual one: every byte is looked at, and only the accumulated difference decides.
bool equalInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(
        difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return difference == 0;
}

}  // namespace tollivan::crypto
