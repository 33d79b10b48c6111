/*
 * Checks that a login entry reads back as it was registered and is rewritten only when the program
 * or working directory changes. Each test gets its own temporary config directory, passed
 * explicitly so that the user's real autostart entry stays untouched. An unchanged modification
 * time stands for "not written".
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/autostart.h"

namespace tollivan::platform {
namespace {

namespace fs = std::filesystem;

class LoginEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tollivan-autostart-XXXXXX";
    // mkdtemp fills in the X's in place, so the pattern must be a writable array.
    config = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(config); }
  fs::file_time_type modified() { return fs::last_write_time(loginEntryPath(config)); }
  fs::path config;
};

TEST_F(LoginEntry, FirstStartCreatesTheDirectoryAndTheEntry) {
  ASSERT_FALSE(fs::exists(config / "autostart"));
  registerAtLogin("/opt/tollivan/bin/tollivan", "", config.string());
  EXPECT_EQ(loginEntryProgram(config.string()), "/opt/tollivan/bin/tollivan");
  std::ifstream in(loginEntryPath(config.string()));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/tollivan/bin/tollivan\"\n"), std::string::npos);
}

TEST_F(LoginEntry, SamePathInAnyLetterCaseIsNotWrittenAgain) {
  registerAtLogin("/opt/Tollivan/tollivan", "", config.string());
  const auto before = modified();
  registerAtLogin("/opt/Tollivan/tollivan", "", config.string());
  registerAtLogin("/OPT/tollivan/TOLLIVAN", "", config.string());
  // A rewrite would rename a fresh file over the entry and so change its time.
  EXPECT_EQ(modified(), before);
  EXPECT_EQ(loginEntryProgram(config.string()), "/opt/Tollivan/tollivan");
}

TEST_F(LoginEntry, MovedProgramReplacesTheEntry) {
  registerAtLogin("/opt/old/tollivan", "", config.string());
  registerAtLogin("/opt/new/tollivan", "", config.string());
  EXPECT_EQ(loginEntryProgram(config.string()), "/opt/new/tollivan");
}

TEST_F(LoginEntry, AwkwardPathsSurviveTheQuoting) {
  // The backslash path is the hardest: its one backslash is stored as four, string unescaping
  // leaves two, and removing the quoting leaves one.
  for (const std::string path : {"/home/교사 PC/My Apps/tollivan", "/a/\"quoted\"/t",
                                 "/a/$HOME/`x`", "/a/back\\slash/t", "/a/100%/t"}) {
    registerAtLogin(path, "", config.string());
    EXPECT_EQ(loginEntryProgram(config.string()), path);
  }
}

TEST_F(LoginEntry, TheWorkingDirectoryIsKeptAndAChangeRewritesTheEntry) {
  registerAtLogin("/opt/tollivan", "/home/교사/work space", config.string());
  EXPECT_EQ(loginEntryWorkingDir(config.string()), "/home/교사/work space");
  const auto before = modified();
  registerAtLogin("/opt/tollivan", "/home/교사/work space", config.string());
  EXPECT_EQ(modified(), before);
  // Each value differs from the one stored before it, so each pass rewrites the entry. The line
  // break must be stored escaped, since the entry is read line by line; the empty value leaves out
  // the Path line, which reads back as "".
  for (const std::string dir : {"/srv/back\\slash", "/srv/new\nline", ""}) {
    registerAtLogin("/opt/tollivan", dir, config.string());
    EXPECT_EQ(loginEntryWorkingDir(config.string()), dir);
    EXPECT_EQ(loginEntryProgram(config.string()), "/opt/tollivan");
  }
}

}  // namespace
}  // namespace tollivan::platform
