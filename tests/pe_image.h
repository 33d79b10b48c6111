#pragma once

// The headers of a signed 64-bit Windows program, as an installer's begin: "MZ", the PE header
// at 0x80, a PE32+ optional header with 16 directories, and a certificate table of 64 bytes at
// the file's end. For the tests of what the program checks of an installer.

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

inline constexpr std::size_t kPeHeaderAt = 0x80;
inline constexpr std::size_t kOptionalHeaderAt = kPeHeaderAt + 24;

inline void putLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value,
                            std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

inline std::string signedPeImage() {
  std::string bytes(0x400, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  putLittleEndian(bytes, 0x3c, kPeHeaderAt, 4);
  bytes.replace(kPeHeaderAt, 4, std::string("PE\0\0", 4));
  putLittleEndian(bytes, kPeHeaderAt + 4, 0x8664, 2);                 // machine: x86-64
  putLittleEndian(bytes, kPeHeaderAt + 20, 240, 2);                   // size of the optional header
  putLittleEndian(bytes, kOptionalHeaderAt, 0x20b, 2);                // PE32+
  putLittleEndian(bytes, kOptionalHeaderAt + 108, 16, 4);             // directories
  putLittleEndian(bytes, kOptionalHeaderAt + 112 + 4 * 8, 0x400, 4);  // certificate table
  putLittleEndian(bytes, kOptionalHeaderAt + 112 + 4 * 8 + 4, 64, 4);
  bytes += std::string(64, 'S');
  return bytes;
}

}  // namespace testing_support
