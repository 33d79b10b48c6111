/*
 * Turns UTF-8 text into a PowerShell single-quoted literal or an error. powershellQuote walks the
 * text character by character: decodeOne yields the code point and its byte length, the code point
 * decides whether the character is doubled, and the original bytes are copied. Malformed input
 * fails the whole call, so no partial literal gets out.
 */
#include "provision/powershell_quote.h"

#include <cstddef>
#include <optional>

namespace tollivan::provision {

namespace {

// The code point of the UTF-8 sequence at the start of `text` and its length in bytes, or
// nullopt for anything but the shortest form of a Unicode scalar value.
std::optional<std::pair<char32_t, std::size_t>> decodeOne(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Needs a non-empty `text`, which the caller's loop condition ensures.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return std::pair{char32_t{lead}, std::size_t{1}};
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // E0 80 A7 decodes to 0x27, an apostrophe, but lies below the three-byte minimum 0x800 and is
  // refused.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair{c, length};
}

}  // namespace

Result<std::string> powershellQuote(std::string_view text) {
  std::string quoted = "'";
  quoted.reserve(text.size() + 2);
  while (!text.empty()) {
    const auto decoded = decodeOne(text);
    if (!decoded) return fail("PowerShell quoting: the text is not UTF-8");
    const auto [c, length] = *decoded;
    if (c == 0) return fail("PowerShell quoting: the text holds a NUL character");
    const std::string_view character = text.substr(0, length);
    // Copies whole sequences: U+2019 is three bytes and comes out as six.
    if (isPowershellSingleQuote(c)) quoted += character;
    quoted += character;
    text.remove_prefix(length);
  }
  quoted += '\'';
  return quoted;
}

}  // namespace tollivan::provision
