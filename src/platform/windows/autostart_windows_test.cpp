#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "platform/autostart.h"
#include "platform/windows/login_entry.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value's text as it stands in the registry, or nullopt when it is not there.
std::optional<std::string> rawValue(const std::wstring& key) {
  wchar_t data[1024];
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"NarveliTollivan", RRF_RT_REG_SZ | RRF_NOEXPAND,
                   nullptr, data, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return windows::narrow(data);
}

void setRawValue(const std::wstring& key, const std::wstring& text) {
  RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"NarveliTollivan", REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// A key of its own under HKEY_CURRENT_USER stands in for the Run key.
class LoginEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    key = L"Software\\NarveliTollivanTest\\Run-" + std::to_wstring(GetCurrentProcessId());
    name = windows::narrow(key);
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }
  std::wstring key;
  std::string name;
};

TEST_F(LoginEntry, FirstStartWritesTheQuotedPath) {
  EXPECT_EQ(loginEntryProgram(name), "");
  registerAtLogin("C:\\Program Files\\Tollivan\\tollivan.exe", "", name);
  EXPECT_EQ(rawValue(key), "\"C:\\Program Files\\Tollivan\\tollivan.exe\"");
  EXPECT_EQ(loginEntryProgram(name), "C:\\Program Files\\Tollivan\\tollivan.exe");
  EXPECT_EQ(loginEntryPath(name), "HKEY_CURRENT_USER\\" + name + "\\NarveliTollivan");
}

TEST_F(LoginEntry, SamePathInAnyLetterCaseIsNotWrittenAgain) {
  // What follows the path shows whether the value was written again.
  setRawValue(key, L"\"C:\\Tollivan\\Tollivan.exe\" --untouched");
  registerAtLogin("C:\\Tollivan\\Tollivan.exe", "", name);
  registerAtLogin("c:\\TOLLIVAN\\tollivan.EXE", "", name);
  EXPECT_EQ(rawValue(key), "\"C:\\Tollivan\\Tollivan.exe\" --untouched");
  // An unquoted path, as another tool might write it, reads the same.
  setRawValue(key, L"C:\\Tollivan\\tollivan.exe --untouched");
  registerAtLogin("C:\\Tollivan\\tollivan.exe", "", name);
  EXPECT_EQ(rawValue(key), "C:\\Tollivan\\tollivan.exe --untouched");
}

TEST_F(LoginEntry, MovedProgramReplacesTheEntry) {
  registerAtLogin("C:\\old\\tollivan.exe", "", name);
  registerAtLogin("D:\\new\\tollivan.exe", "", name);
  EXPECT_EQ(rawValue(key), "\"D:\\new\\tollivan.exe\"");
}

TEST_F(LoginEntry, AwkwardPathsSurviveTheQuoting) {
  for (const std::string path :
       {"C:\\Users\\교사 PC\\My Apps\\tollivan.exe", "C:\\100%\\%USERNAME%\\t.exe",
        "C:\\a&b\\c^d\\(x)\\t.exe", "\\\\server\\share\\tollivan.exe", "C:\\it's\\t.exe"}) {
    registerAtLogin(path, "", name);
    EXPECT_EQ(loginEntryProgram(name), path);
    EXPECT_EQ(rawValue(key), "\"" + path + "\"");
  }
}

// A Run value has no working directory: the settings keep the backend tree instead.
TEST_F(LoginEntry, NoWorkingDirectoryIsWritten) {
  registerAtLogin("C:\\Tollivan\\tollivan.exe", "D:\\학교\\work", name);
  EXPECT_EQ(rawValue(key), "\"C:\\Tollivan\\tollivan.exe\"");
  EXPECT_EQ(loginEntryWorkingDir(name), "");
}

TEST_F(LoginEntry, RemovalTakesTheValueAway) {
  registerAtLogin("C:\\Tollivan\\tollivan.exe", "", name);
  windows::removeLoginEntry(name);
  EXPECT_EQ(rawValue(key), std::nullopt);
  EXPECT_EQ(loginEntryProgram(name), "");
  windows::removeLoginEntry(name);
}

// The real Run key of the user (Wine's prefix here): the value appears and goes on request.
TEST(RunKey, TheProgramAppearsInTheUsersRunKeyAndGoesAgain) {
  const auto before = rawValue(kRunKey);
  const std::string program = resolvedProgramPath();
  ASSERT_FALSE(program.empty());
  registerAtLogin(program);
  EXPECT_EQ(rawValue(kRunKey), "\"" + program + "\"");
  EXPECT_EQ(loginEntryProgram(), program);
  windows::removeLoginEntry();
  EXPECT_EQ(rawValue(kRunKey), std::nullopt);
  if (before) setRawValue(kRunKey, windows::widen(*before));
}

}  // namespace
}  // namespace tollivan::platform
