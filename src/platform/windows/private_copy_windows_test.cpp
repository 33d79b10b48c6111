#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_access.h"
#include "platform/private_copy.h"

namespace tollivan::platform {
namespace {

namespace fs = std::filesystem;

// A new directory of the user's alone holds the file; both go with the copy, and a second
// copy of the same name gets a directory of its own.
TEST(PrivateCopy, AFileInANewDirectoryOfTheUsersOwnThatGoesWithIt) {
  const std::string parent = fs::temp_directory_path().string();
  std::string dir;
  {
    auto copy = PrivateCopy::make(parent, "screenshot.png", "의 내용\r\n");
    ASSERT_TRUE(copy) << copy.error().text();
    auto other = PrivateCopy::make(parent, "screenshot.png", "");
    ASSERT_TRUE(other) << other.error().text();
    EXPECT_NE(copy->path(), other->path());

    const fs::path file = fs::u8path(copy->path());
    dir = file.parent_path().string();
    EXPECT_EQ(file.parent_path().parent_path() / "", fs::path(parent) / "");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "의 내용\r\n");

    const auto access = fileAccess(dir);
    ASSERT_TRUE(access);
    EXPECT_TRUE(access->ownedByUser);
    EXPECT_FALSE(access->otherWritable);
    EXPECT_FALSE(access->groupWritable);
  }
  EXPECT_FALSE(fs::exists(dir));
}

TEST(PrivateCopy, AMissingParentIsAnError) {
  const auto copy =
      PrivateCopy::make((fs::temp_directory_path() / "no-such-dir").string(), "a", "");
  ASSERT_FALSE(copy);
  EXPECT_NE(copy.error().text().find("CreateDirectory"), std::string::npos);
}

}  // namespace
}  // namespace tollivan::platform
