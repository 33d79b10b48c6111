// The Windows way of running the installation script, short of PowerShell (which Wine does not
// have): which file runs, that it is held while it runs, what the command and its settings are.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/file_io.h"
#include "platform/file_write.h"
#include "platform/windows/test_child.h"
#include "platform/windows/wide_text.h"
#include "provision/infra_run.h"
#include "provision/infra_script.h"
#include "provision/infrastructure.h"

namespace tollivan::provision {
namespace {

using platform::windows::widen;

// Gives each test its own directory tree with separate places for the installed script, the
// temporary copies and the kept password, so no test sees another's files or the user's own. SetUp
// only names the installed script; a test that wants it there writes it first.
class InfraRunWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = platform::makeTemporaryDirectory(platform::temporaryDirectory() +
                                                 "\\tollivan-infra-test-XXXXXX");
    ASSERT_TRUE(made);
    root = *made;
    // Blanks and Korean, as in a school's user names.
    int count = 0;
    // The counter keeps the three apart: installDir ends in "설치 0", tempDir in "설치 1" and stateDir
    // in "설치 2".
    for (std::string* dir : {&installDir, &tempDir, &stateDir}) {
      *dir = root + "\\설치 " + std::to_string(count++);
      ASSERT_TRUE(CreateDirectoryW(widen(*dir).c_str(), nullptr));
    }
    installed = installDir + "\\" + std::string(kInfraPowershellScriptName);
  }
  // The path goes in wide, so the Korean names do not depend on how the library reads narrow
  // strings.
  void TearDown() override { std::filesystem::remove_all(std::filesystem::path(widen(root))); }

  // No PowerShell program is given here, so prepareInstallRun picks the system's own.
  InstallRunInputs inputs() const {
    return {.backendDir = "C:\\backend",
            .installedScript = installed,
            .tempDir = tempDir,
            .stateDir = stateDir};
  }
  static std::string setting(const InstallRun& run, const std::string& name) {
    for (const auto& [key, value] : run.settings) {
      if (key == name) return value;
    }
    return "<none>";
  }
  // Whether another program could change the file now.
  static bool writable(const std::string& path) {
    // This open shares everything, so it adds no refusal of its own, and OPEN_EXISTING neither
    // creates nor truncates the file. A missing file also gives false, so callers show separately
    // that the file exists.
    const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }

  std::string root, installDir, tempDir, stateDir, installed;
};

TEST_F(InfraRunWindows, TheInstalledCopyRunsHeldWhenItIsTheCarriedScript) {
  ASSERT_TRUE(writeFileAtomically(installed, infraPowershellScript(), 0644));
  {
    // The run owns the hold through its keep member, so the inner block's end is what releases the
    // script.
    auto run = prepareInstallRun(inputs());
    ASSERT_TRUE(run) << run.error().text();
    // The comparison is case-sensitive, hence both spellings of the system directory.
    EXPECT_TRUE(
        run->command.program.ends_with("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe") ||
        run->command.program.ends_with("\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"))
        << run->command.program;
    // The order counts: PowerShell takes what follows -File as the script and its arguments, so
    // the options must come before it.
    const std::vector<std::string> args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                           "Bypass",     "-File",           installed};
    EXPECT_EQ(run->command.args, args);
    EXPECT_TRUE(run->command.ownSession);
    EXPECT_FALSE(writable(installed)) << "the installed copy can be changed while it runs";
  }
  // Being writable again shows that the refusal above came from the hold and not from the file's
  // permissions, and that the installed copy was not removed with the run.
  EXPECT_TRUE(writable(installed));
}

TEST_F(InfraRunWindows, AnyOtherInstalledCopyGivesWayToAFreshCopyOfTheCarriedScript) {
  // Two ways for holdIfCarried to fail: first a file with other bytes, then no file at all. The
  // foreign text is never executed, since prepareInstallRun only builds the command.
  for (const bool present : {true, false}) {
    if (present) {
      ASSERT_TRUE(writeFileAtomically(installed, "Remove-Item C:\\ -Recurse\n", 0644));
    } else {
      platform::removeFile(installed);
    }
    // Declared outside the block because the path is needed after the run, and its hold, are gone.
    std::string copy;
    {
      auto run = prepareInstallRun(inputs());
      ASSERT_TRUE(run) << run.error().text();
      copy = run->command.args.back();
      EXPECT_TRUE(copy.starts_with(tempDir + "\\tollivan-infra-")) << copy;
      EXPECT_TRUE(copy.ends_with("\\setup_narveli_infra.ps1")) << copy;
      // Reading must work while the file is held, since PowerShell opens it by path during the
      // run.
      auto bytes = readWholeFile(copy);
      ASSERT_TRUE(bytes);
      EXPECT_TRUE(*bytes == infraPowershellScript());
      EXPECT_FALSE(writable(copy));
    }
    // The directory being gone shows that the script inside it is gone too.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(widen(copy)).parent_path()))
        << "the copy's directory stays after the run";
  }
}

// The superuser's password is made once, before the run that may install PostgreSQL with it,
// and every later run gets the same one; it goes to the script in its environment only.
TEST_F(InfraRunWindows, TheSuperuserPasswordIsMadeOnceAndKept) {
  std::string first;
  // The first pass finds no password file and makes one; the second must read that file back, as
  // the first run is already destroyed.
  for (int run = 0; run < 2; ++run) {
    auto prepared = prepareInstallRun(inputs());
    ASSERT_TRUE(prepared);
    const std::string password = setting(*prepared, "NARVELI_PG_SUPERPASSWORD");
    EXPECT_EQ(password.size(), 32u);
    // The cast is needed because isalnum is undefined for negative char values.
    EXPECT_TRUE(std::all_of(password.begin(), password.end(),
                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
    for (const std::string& arg : prepared->command.args) {
      EXPECT_EQ(arg.find(password), std::string::npos);
    }
    if (run == 0) first = password;
    // On the first pass this compares the password with itself; the second pass is the real check.
    // Comparing inside EXPECT_TRUE keeps both values out of a failure message.
    EXPECT_TRUE(password == first) << "a second run got another password";
    EXPECT_EQ(setting(*prepared, "NARVELI_BACKEND_DIR"), "C:\\backend");
    // Only presence is checked for these three: their values come from the environment or the
    // build and may be empty.
    EXPECT_NE(setting(*prepared, "NARVELI_PG_INSTALLER_SHA256"), "<none>");
    EXPECT_NE(setting(*prepared, "NARVELI_SCOOP_INSTALLER_URL"), "<none>");
    EXPECT_NE(setting(*prepared, "NARVELI_SCOOP_INSTALLER_SHA256"), "<none>");
  }
  auto kept = readWholeFile(stateDir + "\\postgres-superuser-password");
  ASSERT_TRUE(kept);
  // The file holds the bare password with no line end. superuserPassword would strip one on
  // reading, but writes none.
  EXPECT_TRUE(*kept == first);
}

// The whole installation with a stand-in for PowerShell, which Wine lacks: it is started with
// the script's path, its lines reach the dashboard log, and the superuser's password reaches
// it in its environment, not on its command line.
TEST_F(InfraRunWindows, TheInstallationRunsTheScriptAndStreamsItsLines) {
  // With the exact script in place no temporary copy is made, so the command line below must name
  // this path.
  ASSERT_TRUE(writeFileAtomically(installed, infraPowershellScript(), 0644));
  std::vector<std::string> lines;
  const LogSink log = [&lines](const std::string& line) { lines.push_back(line); };
  // Infrastructure keeps a reference to env, and the log writes into lines, so both are declared
  // before it and outlive it.
  EnvFile env([] { return std::string(); }, log);
  Infrastructure infrastructure({
      .backendDir = [] { return std::string(); },
      .log = log,
      .env = env,
      .systemd = [] { return false; },
      .installedScript = installed,
      .stateDir = stateDir,
      .powershell = platform::windows::testChildPath(),
  });
  const Status installedAll = infrastructure.InstallAndStartWithScoop();
  ASSERT_TRUE(installedAll) << installedAll.error().text();
  EXPECT_FALSE(infrastructure.installing());

  auto password = readWholeFile(stateDir + "\\postgres-superuser-password");
  ASSERT_TRUE(password);
  // Fatal on a mismatch, because the checks below index into lines.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "[00:00:00] stand-in for PowerShell");
  const std::string& commandLine = lines[1];
  // The path is expected in quotes because its directory name holds a blank; the options have none
  // and stay bare.
  EXPECT_NE(commandLine.find(" -NoProfile -NonInteractive -ExecutionPolicy Bypass -File \"" +
                             installed + "\""),
            std::string::npos)
      << commandLine;
  EXPECT_TRUE(commandLine.find(*password) == std::string::npos)
      << "the superuser's password is on the command line";
  EXPECT_EQ(lines[2], "[00:00:00]   NARVELI_PG_SUPERPASSWORD given");
  // Covers the whole log, so the password may not turn up in a line that has no check of its own
  // either.
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(*password) != std::string::npos;
  }));
}

}  // namespace
}  // namespace tollivan::provision
