/*
 * Checks fileAccess on real folders: each test gets a new folder under the temporary directory,
 * gives it further access where the case needs it, and compares what is reported. The expectations
 * count on the list a new folder inherits there giving write access to no one but the user, the
 * system and the administrators.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/file_access.h"
#include "platform/windows/under_wine.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {
namespace {

namespace fs = std::filesystem;

// Adds an entry that lets `holder` write into the folder to its access list.
bool allowWriting(const fs::path& folder, WELL_KNOWN_SID_TYPE holder) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(holder, nullptr, sid, &size)) return false;
  PACL old = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = FILE_GENERIC_WRITE;
  // GRANT_ACCESS adds to what `old` already allows, so the user keeps the rights the folder came
  // with. With no inheritance set, the entry applies to the folder itself, which is what
  // fileAccess looks at.
  entry.grfAccessMode = GRANT_ACCESS;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
  PACL changed = nullptr;
  const bool made = SetEntriesInAclW(1, &entry, old, &changed) == ERROR_SUCCESS;
  // `old` points into the descriptor, so this can be freed only after the new list has been made
  // from it.
  LocalFree(descriptor);
  if (!made) return false;
  std::wstring name = folder.native();
  const bool set = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, changed, nullptr) == ERROR_SUCCESS;
  LocalFree(changed);
  return set;
}

class FolderAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side apart.
    folder = fs::temp_directory_path() /
             ("tollivan-access-" + std::to_string(GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

TEST_F(FolderAccess, AFolderOfTheUsersOwnIsOwnedAndClosedToOthers) {
  const auto access = fileAccess(windows::narrow(folder.native()));
  ASSERT_TRUE(access);
  EXPECT_TRUE(access->ownedByUser);
  EXPECT_FALSE(access->otherWritable);
  EXPECT_FALSE(access->groupWritable);
}

TEST_F(FolderAccess, WriteAccessOfOthersIsSeen) {
  struct Case {
    WELL_KNOWN_SID_TYPE holder;
    bool other;
    bool group;
    // Wine keeps of an access list only what its file modes can hold: everyone's access.
    bool keptByWine;
  };
  // Network Service is neither everyone nor one of the accounts that may change the folder anyway,
  // so its entry must count as a group's.
  for (const Case& c :
       {Case{WinWorldSid, true, false, true}, Case{WinBuiltinUsersSid, true, false, false},
        Case{WinNetworkServiceSid, false, true, false}}) {
    if (!c.keptByWine && windows::runsUnderWine()) {
      std::cout << "under Wine, which does not keep the entry: not checked for " << c.holder
                << "\n";
      continue;
    }
    // Each case needs a new folder: the Everyone entry of the first would still set otherWritable
    // in the Network Service case.
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_TRUE(allowWriting(folder, c.holder)) << c.holder;
    const auto access = fileAccess(windows::narrow(folder.native()));
    ASSERT_TRUE(access) << c.holder;
    EXPECT_EQ(access->otherWritable, c.other) << c.holder;
    EXPECT_EQ(access->groupWritable, c.group) << c.holder;
  }
}

TEST_F(FolderAccess, AMissingFolderCannotBeExamined) {
  EXPECT_FALSE(fileAccess(windows::narrow((folder / "missing").native())));
}

}  // namespace
}  // namespace tollivan::platform
