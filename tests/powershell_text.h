#pragma once

// A test's reading of PowerShell text: a small tokenizer of what matters for quoting (the code,
// comments, single-quoted literals and double-quoted strings), following the rules of
// PowerShell's own tokenizer for these. It knows no here-strings and no nested strings inside
// a double-quoted string's $( ): the text it reads uses neither, and it says so when it meets
// what it cannot read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support::powershell {

// The code point of the UTF-8 character at `at`, and its length; {0xFFFD, 1} for a bad byte.
inline std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (byte(i) & 0x3F);
  }
  return {c, length};
}

inline bool isSingleQuote(char32_t c) {
  return c == U'\'' || (c >= U'\u2018' && c <= U'\u201B');
}
inline bool isDoubleQuote(char32_t c) {
  return c == U'"' || (c >= U'\u201C' && c <= U'\u201E');
}

struct Literal {
  std::string value;   // what PowerShell reads
  std::size_t length;  // of the literal in the text, both quotes included
};

// The single-quoted literal that begins at `at` (on a single-quote character), read as
// PowerShell reads it: a quote character followed by another stands for the second one, any
// other quote character ends the literal, everything else is itself. nullopt when the text
// ends first.
inline std::optional<Literal> readSingleQuoted(std::string_view text, std::size_t at = 0) {
  std::size_t i = at + codePointAt(text, at).second;
  std::string value;
  while (i < text.size()) {
    auto [c, length] = codePointAt(text, i);
    if (isSingleQuote(c)) {
      if (i + length >= text.size() || !isSingleQuote(codePointAt(text, i + length).first)) {
        return Literal{value, i + length - at};
      }
      i += length;
      length = codePointAt(text, i).second;
    }
    value.append(text.substr(i, length));
    i += length;
  }
  return std::nullopt;
}

enum class Kind { Code, Comment, SingleQuoted, DoubleQuoted };

struct Piece {
  Kind kind;
  std::string text;   // as written
  std::string value;  // a single-quoted literal's value
  int line;           // where it begins, from 1
};

// The script cut into pieces; nullopt (with `problem` set) when a string or a comment does not
// end, or where the tokenizer meets what it does not know.
inline std::optional<std::vector<Piece>> tokenize(std::string_view script, std::string& problem) {
  std::vector<Piece> pieces;
  int line = 1;
  std::size_t i = 0;
  std::string code;
  int codeLine = 1;
  const auto flushCode = [&] {
    if (!code.empty()) pieces.push_back({Kind::Code, code, "", codeLine});
    code.clear();
  };
  const auto countLines = [&](std::string_view text) {
    for (char c : text) line += c == '\n';
  };
  while (i < script.size()) {
    const auto [c, length] = codePointAt(script, i);
    if (code.empty()) codeLine = line;
    if (c == '`') {  // an escaped character of the code
      const std::size_t next = i + 1 < script.size() ? codePointAt(script, i + 1).second : 0;
      code.append(script.substr(i, 1 + next));
      countLines(script.substr(i, 1 + next));
      i += 1 + next;
    } else if (c == '@' && i + 1 < script.size() &&
               (script[i + 1] == '\'' || script[i + 1] == '"')) {
      problem = "a here-string at line " + std::to_string(line);
      return std::nullopt;
    } else if (isSingleQuote(c)) {
      flushCode();
      const auto literal = readSingleQuoted(script, i);
      if (!literal) {
        problem = "a single-quoted string that does not end, from line " + std::to_string(line);
        return std::nullopt;
      }
      const std::string_view text = script.substr(i, literal->length);
      pieces.push_back({Kind::SingleQuoted, std::string(text), literal->value, line});
      countLines(text);
      i += literal->length;
    } else if (isDoubleQuote(c)) {
      flushCode();
      std::size_t j = i + length;
      bool ended = false;
      while (j < script.size()) {
        const auto [d, dLength] = codePointAt(script, j);
        if (d == '`') {
          j += 1 + (j + 1 < script.size() ? codePointAt(script, j + 1).second : 0);
        } else if (isDoubleQuote(d)) {
          j += dLength;
          if (j < script.size() && isDoubleQuote(codePointAt(script, j).first)) {
            j += codePointAt(script, j).second;
            continue;
          }
          ended = true;
          break;
        } else {
          j += dLength;
        }
      }
      const std::string_view text = script.substr(i, j - i);
      if (!ended) {
        problem = "a double-quoted string that does not end, from line " + std::to_string(line);
        return std::nullopt;
      }
      if (text.find("$(") != std::string_view::npos) {
        const std::string_view inner = text.substr(text.find("$("));
        for (std::size_t k = 2; k < inner.size() - 1; ++k) {
          if (inner[k] == '\'' || inner[k] == '"') {
            problem =
                "a string inside a double-quoted string's $( ) at line " + std::to_string(line);
            return std::nullopt;
          }
        }
      }
      pieces.push_back({Kind::DoubleQuoted, std::string(text), "", line});
      countLines(text);
      i = j;
    } else if (c == '<' && i + 1 < script.size() && script[i + 1] == '#') {
      flushCode();
      const std::size_t end = script.find("#>", i + 2);
      if (end == std::string_view::npos) {
        problem = "a block comment that does not end, from line " + std::to_string(line);
        return std::nullopt;
      }
      const std::string_view text = script.substr(i, end + 2 - i);
      pieces.push_back({Kind::Comment, std::string(text), "", line});
      countLines(text);
      i = end + 2;
    } else if (c == '#' && (code.empty() || std::string_view(" \t\n;({").find(code.back()) !=
                                                std::string_view::npos)) {
      flushCode();
      std::size_t end = script.find('\n', i);
      if (end == std::string_view::npos) end = script.size();
      pieces.push_back({Kind::Comment, std::string(script.substr(i, end - i)), "", line});
      i = end;
    } else {
      code.append(script.substr(i, length));
      countLines(script.substr(i, length));
      i += length;
    }
  }
  flushCode();
  return pieces;
}

}  // namespace testing_support::powershell
