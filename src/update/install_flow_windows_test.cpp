/*
 * Checks the command that starts the updater script and the file that script is written to;
 * neither test runs PowerShell. The first joins program and arguments into one command line and
 * splits it again, so a quoting error shows as a changed argument. The second writes a script
 * under a temporary directory and compares its raw bytes.
 */
#include "update/install_flow_windows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/windows/command_line.h"
#include "platform/windows/split_command_line.h"
#include "platform/windows/wide_text.h"

namespace tollivan::update {
namespace {

namespace fs = std::filesystem;
using platform::windows::narrow;
using platform::windows::widen;

// Each path holds something that quoting or PowerShell could mistake: a space, straight or curly
// single quotes, $( ), backticks, Korean letters, or a final backslash.
const std::vector<std::string> kHostileStateDirs = {
    R"(C:\Users\kim\AppData\Local\tollivan\state)",
    R"(C:\Users\Kim Min\AppData\Local\tollivan\state)",
    R"(C:\Users\O'Brien\AppData\Local\tollivan\state)",
    "C:\\Users\\\u2018kim\u2019\\state",
    R"(C:\Users\$(calc)\state)",
    "C:\\Users\\a`b``\\state",
    R"(C:\Users\김교사\AppData\Local\tollivan\state)",
    R"(C:\Users\kim\state\)",
};

TEST(UpdaterScriptStart, TheCommandLineSplitsBackIntoPowershellAndTheScript) {
  for (const std::string& dir : kHostileStateDirs) {
    const std::string script = dir + "\\update-v1.0.15.ps1";
    const platform::ProcessSpec command = updaterScriptCommand(script);
    EXPECT_TRUE(command.hidden);
    EXPECT_TRUE(command.ownSession) << "outside the program's job, to outlive it";
    EXPECT_TRUE(fs::path(widen(command.program)).is_absolute());
    EXPECT_TRUE(command.program.ends_with("\\WindowsPowerShell\\v1.0\\powershell.exe"));
    // The program comes first because splitting yields it as argument zero, ahead of command.args.
    const std::vector<std::string> expected = {
        command.program, "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
        "-File",         script};
    EXPECT_EQ(platform::windows::splitCommandLine(
                  platform::windows::commandLine(command.program, command.args)),
              expected)
        << dir;
  }
}

TEST(UpdaterScriptStart, TheScriptIsWrittenIntoTheStateDirectoryAsUtf8WithItsMark) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const fs::path root = fs::temp_directory_path() /
                        widen("tollivan 상태 '$(x)` " + std::to_string(GetCurrentProcessId()));
  fs::remove_all(root);
  // Nothing exists under root at this point, so writeUpdaterScript has to create the state
  // directory itself.
  const std::string stateDir = narrow((root / L"state").native());
  const std::string text = "$installDir = 'C:\\Users\\김교사\\Programs\\Tollivan'\n";
  auto written = writeUpdaterScript(stateDir, "v1.0.15", text);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(fs::path(widen(*written)), root / L"state" / L"update-v1.0.15.ps1");
  std::ifstream in(fs::path(widen(*written)), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "\xEF\xBB\xBF" + text);
  // Windows normally refuses to delete a file that is still open, and remove_all would then throw.
  in.close();
  // The version becomes part of the file name, so an empty one, a quote, a path step and a space
  // are all refused before the script is written.
  for (const char* version : {"", "v1'2", "..\\x", "v1 2"})
    EXPECT_FALSE(writeUpdaterScript(stateDir, version, text)) << version;
  fs::remove_all(root);
}

}  // namespace
}  // namespace tollivan::update
