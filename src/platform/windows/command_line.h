#pragma once

#include <string>
#include <string_view>
#include <vector>

// A Windows program receives one command line, not an argument vector; the C runtime of the
// program started (and CommandLineToArgvW) splits it again. These build a line that splits
// back into exactly the arguments given.
namespace tollivan::platform::windows {

// One argument after the program's name, quoted so that the C runtime's rules give it back
// unchanged: spaces, tabs, quotes, backslashes before a quote or at the end, and the empty
// argument included.
std::string quoteArgument(std::string_view argument);

// The program's name as the first word of a command line. The runtime reads the first word by
// simpler rules (a quote only opens or closes, a backslash is never special), and a path can
// hold no quote, so the name is put in quotes when it holds a blank.
std::string quoteProgramName(std::string_view program);

// The whole line: the program's name, then each argument, separated by one space.
std::string commandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace tollivan::platform::windows
