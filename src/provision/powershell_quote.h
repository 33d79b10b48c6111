#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace tollivan::provision {

// `text` as one PowerShell single-quoted string literal, which PowerShell reads back as exactly
// `text`: the one form in which anything dynamic (a path, a name) may be put into PowerShell
// code that the program writes or into a -Command line.
//
// Inside single quotes PowerShell expands nothing ($, $(), backticks, semicolons, double
// quotes and line breaks are plain characters) and ends the literal at any of five quote
// characters: the apostrophe ' and the typographic ‘ ’ ‚ ‛ (U+2018 to U+201B). A quote
// character followed by another stands for the second one; so every quote character in
// `text` is written twice.
//
// Refused: a NUL character (Windows cannot pass it in a path, an argument or an environment
// value, and PowerShell may take it for the end of the text) and text that is not UTF-8 (the
// program writes its PowerShell text in UTF-8).
Result<std::string> powershellQuote(std::string_view text);

// Whether `c` is one of PowerShell's five single-quote characters, given as a code point.
constexpr bool isPowershellSingleQuote(char32_t c) {
  return c == U'\'' || (c >= U'\u2018' && c <= U'\u201B');
}

}  // namespace tollivan::provision
