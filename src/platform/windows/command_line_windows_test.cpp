/*
 * Checks the quoting from both sides with one shared table: each argument against the exact text
 * expected for it, then whole lines split by Windows and compared word by word with what went in.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform::windows {
namespace {

struct Case {
  std::string argument;
  // The word as it stands in the line. For a, two backslashes, a quote and b, the backslashes
  // double to four and a fifth escapes the quote.
  std::string quoted;
};

// Arguments that break a naive quoting, and the form each must take.
const std::vector<Case> kHostile = {
    {"plain", "plain"},
    {"", "\"\""},
    {"two words", "\"two words\""},
    {"tab\there", "\"tab\there\""},
    {"say \"hi\"", "\"say \\\"hi\\\"\""},
    {"\"", "\"\\\"\""},
    {"C:\\dir\\", "C:\\dir\\"},
    {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
    {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    {"back\\slash", "back\\slash"},
    {"\\\\server\\share", "\\\\server\\share"},
    {"trailing\\\\ ", "\"trailing\\\\ \""},
    {"%PATH%", "%PATH%"},
    {"교사 PC", "\"교사 PC\""},
    {"line\nbreak", "\"line\nbreak\""},
    {"a&b|c<d>e^f", "a&b|c<d>e^f"},
};

TEST(CommandLine, HostileArgumentsTakeTheirQuotedForm) {
  for (const Case& c : kHostile) EXPECT_EQ(quoteArgument(c.argument), c.quoted) << c.argument;
}

// CommandLineToArgvW splits by the C runtime's rules: the line must give back what went in.
TEST(CommandLine, TheSystemSplitsTheLineBackIntoTheArguments) {
  std::vector<std::string> arguments;
  for (const Case& c : kHostile) arguments.push_back(c.argument);
  // The first path holds a blank and is quoted, the second goes in bare, so both forms of the
  // program's name are split.
  for (const std::string program : {"C:\\Program Files\\tollivan\\tollivan.exe", "go.exe"}) {
    const std::wstring line = widen(commandLine(program, arguments));
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    // The program's name adds one: 16 arguments give 17 words. A mismatch ends the test here,
    // before the loop could read past the array.
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
    EXPECT_EQ(narrow(split[0]), program);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      EXPECT_EQ(narrow(split[i + 1]), arguments[i]) << "argument " << i;
    }
    // The array and its strings are one block, freed by this single call after the last read.
    LocalFree(split);
  }
}

}  // namespace
}  // namespace tollivan::platform::windows
