#include "platform/windows/command_line.h"

namespace tollivan::platform::windows {

// The runtime's rules: 2n backslashes before a quote give n backslashes and the quote opens or
// closes; 2n+1 give n backslashes and a literal quote; backslashes anywhere else are literal.
std::string quoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows: backslashes before it are doubled so that it stays a quote.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string quoteProgramName(std::string_view program) {
  if (!program.empty() && program.find_first_of(" \t") == std::string_view::npos) {
    return std::string(program);
  }
  return "\"" + std::string(program) + "\"";
}

std::string commandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quoteProgramName(program);
  for (const std::string& argument : args) {
    line += ' ';
    line += quoteArgument(argument);
  }
  return line;
}

}  // namespace tollivan::platform::windows
