/*
 * Picks the PNG images out of an ICO file by walking its directory: a 6-byte header with the entry
 * count, then 16 bytes per entry giving width, data length and data offset. The frames are views
 * into the caller's bytes, which must outlive them.
 */
#include "common/ico.h"

#include <cstdint>

namespace tollivan {

namespace {

// Starts at the highest byte and shifts down to the lowest: the bytes 34 12 give 0x1234. The
// caller must have checked that at + bytes lies within the data.
std::uint32_t readLittle(std::string_view data, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    // Without the cast a byte of 0x80 or more could be sign-extended and overwrite the higher
    // bits.
    value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace

std::vector<IcoFrame> readIcoFrames(std::string_view ico) {
  std::vector<IcoFrame> frames;
  constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
  if (ico.size() < 6 || readLittle(ico, 0, 2) != 0 || readLittle(ico, 2, 2) != 1) return frames;
  const std::uint32_t count = readLittle(ico, 4, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    // A directory cut short ends the walk, since later entries lie even further out; a bad entry
    // below is merely skipped.
    if (entry + 16 > ico.size()) break;
    const std::uint32_t width = readLittle(ico, entry, 1);
    const std::uint32_t length = readLittle(ico, entry + 8, 4);
    const std::uint32_t offset = readLittle(ico, entry + 12, 4);
    // The offset is tested first so that the subtraction cannot wrap; adding offset and length
    // instead could overflow where size_t has 32 bits.
    if (offset > ico.size() || length > ico.size() - offset) continue;
    const std::string_view png = ico.substr(offset, length);
    if (!png.starts_with(kPngSignature)) continue;
    // The width field is one byte, so 256 is stored as 0.
    frames.push_back({width == 0 ? 256 : static_cast<int>(width), png});
  }
  return frames;
}

}  // namespace tollivan
