/*
 * Runs the backend tree check and its fix on real folders, with real modes and owners, in a
 * temporary place. Each row of the main table gets a fresh tree, opens it to others in one way and
 * expects an exact refusal. The fix must then either make the tree pass or return the same refusal
 * with the recorded modes unchanged. Rows that give files to another user need root and are
 * otherwise passed over with a printed note.
 */
#include "server/backend_tree_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace tollivan::server {
namespace {

namespace fs = std::filesystem;
using fs::perms;

// Plays the other user, as both uid and gid; chown takes the bare number, so no such account has
// to exist.
constexpr uid_t kNobody = 65534;

// These texts are written out again here, not shared with the code under test, so a changed
// wording there fails the test. The path follows directly after each.
const std::string kOthersMayChange =
    "백엔드 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다: ";
const std::string kNotTheUsers =
    "백엔드 폴더의 소유자가 현재 사용자가 아니어서 실행하지 않습니다: ";
const std::string kOpenParent =
    "백엔드 폴더가 들어 있는 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다. 이 "
    "폴더의 권한은 프로그램이 바로잡을 수 없으니 관리자에게 고쳐 달라고 하거나 백엔드 "
    "폴더를 다른 곳으로 옮기세요: ";

// A folder `parent` holding a backend tree, and beside it a folder others may change that
// the tree links to: a link is not part of the tree, so neither the check nor the fix
// follows it.
class BackendTree : public ::testing::Test {
 public:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the template would begin at the root folder.
    auto made = platform::makeTemporaryDirectory(std::string(base && *base ? base : "/tmp") +
                                                 "/tollivan-tree-XXXXXX");
    ASSERT_TRUE(made);
    place = *made;
    parent = place / "parent";
    backend = parent / "backend";
    outside = place / "outside";
    // Only a path at this point: the cases that need the folder create it.
    uploads = backend / "uploads" / "2024";
    fs::create_directories(backend / "cmd" / "api-server");
    fs::create_directories(outside);
    // Open to everyone, so following the link would show: the check would refuse the tree, or the
    // fix would change this mode.
    fs::permissions(outside, perms::all);
    fs::create_symlink(outside, backend / "shared");
    std::ofstream(backend / "go.mod") << "module fixture\n";
    std::ofstream(backend / "cmd" / "api-server" / "main.go") << "package main\n";
    // Mode 0755 whatever the umask, so the parent is closed to others until a case opens it.
    fs::permissions(parent, perms::owner_all | perms::group_read | perms::group_exec |
                                perms::others_read | perms::others_exec);
  }
  void TearDown() override { fs::remove_all(place); }

  // Every entry of the tree (links left out) with its mode, and the link's target's mode.
  std::map<std::string, perms> modes() const {
    std::map<std::string, perms> out;
    for (const auto& entry : fs::recursive_directory_iterator(backend)) {
      // status() follows links and would give the target's mode under the link's name; the target
      // is recorded separately below.
      if (!entry.is_symlink()) out[entry.path().string()] = entry.status().permissions();
    }
    out["outside"] = fs::status(outside).permissions();
    return out;
  }

  fs::path place, parent, backend, outside, uploads;
};

TEST_F(BackendTree, ATreeOthersMayChangeIsMendedByItsOwnerAndOtherwiseLeftAsItIs) {
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string name;
    bool needsRoot;
    std::function<void()> arrange;
    std::string refusal;             // what the start is refused with, followed by
    fs::path BackendTree::*subject;  // the folder it names
    bool mended;  // the fix makes the tree startable, with no write access for others
  };
  const std::vector<Case> cases = {
      {"a folder deep in the tree others may change", false,
       [&] {
         fs::create_directories(uploads);
         fs::permissions(uploads, perms::all);
         std::ofstream(uploads / "note.txt") << "x";
         // The file is open too, but the refusal is expected to name the folder that holds it.
         fs::permissions(uploads / "note.txt", perms::owner_read | perms::owner_write |
                                                   perms::group_write | perms::others_write);
       },
       kOthersMayChange, &BackendTree::uploads, true},
      {"the tree itself, writable by its group too", false,
       [&] {
         fs::permissions(backend, perms::group_write | perms::others_write, fs::perm_options::add);
       },
       kOthersMayChange, &BackendTree::backend, true},
      {"a tree of another user", true,
       [&] {
         fs::create_directories(uploads);
         fs::permissions(uploads, perms::all);
         for (const auto& entry : fs::recursive_directory_iterator(backend)) {
           // lchown changes the link itself; chown would go through `shared` and change `outside`.
           ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
         }
         ASSERT_EQ(::chown(backend.c_str(), kNobody, kNobody), 0);
       },
       kNotTheUsers, &BackendTree::backend, false},
      {"another user's folder others may change in the user's tree", true,
       [&] {
         fs::create_directories(uploads);
         fs::permissions(uploads, perms::all);
         // The tree still belongs to the user, so the fix gets past the owner check, yet it must
         // leave this folder as it is even when run as root.
         ASSERT_EQ(::chown(uploads.c_str(), kNobody, kNobody), 0);
       },
       kOthersMayChange, &BackendTree::uploads, false},
      {"a parent others may change", false,
       [&] {
         fs::permissions(parent, perms::all);
         // A second opening inside the tree shows the order: the parent is what gets reported, and
         // the fix stops before it touches uploads.
         fs::create_directories(uploads);
         fs::permissions(uploads, perms::all);
       },
       kOpenParent, &BackendTree::parent, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) {
      std::cout << "not root, so no other user's files: not checked: " << c.name << "\n";
      continue;
    }
    // gtest calls SetUp once per test, not per row, so the tree is replaced by hand; the last one
    // is removed by gtest's own TearDown.
    TearDown();
    SetUp();
    c.arrange();
    // Looked up only now because SetUp has just made a tree under a new temporary name; that is
    // why the table holds a member pointer and not a path.
    const std::string refusal = c.refusal + (this->*c.subject).string();
    const Status refused = checkBackendTreeAccess(backend.string());
    ASSERT_FALSE(refused);
    ASSERT_EQ(refused.error().text(), refusal);
    const auto before = modes();

    const Status fixed = fixBackendTreeAccess(backend.string());
    EXPECT_EQ(bool(fixed), c.mended);
    if (!c.mended) {
      EXPECT_EQ(fixed.error().text(), refusal);
      EXPECT_EQ(modes(), before);
      EXPECT_FALSE(checkBackendTreeAccess(backend.string()));
      continue;
    }
    EXPECT_TRUE(checkBackendTreeAccess(backend.string()));
    for (const auto& [path, mode] : modes()) {
      if (path == "outside") {
        EXPECT_EQ(mode, perms::all) << "a link was followed";
      } else {
        EXPECT_EQ(mode & (perms::group_write | perms::others_write), perms::none) << path;
        // Only the write bits of group and others may go: uploads turns from 0777 to 0755 and
        // note.txt from 0622 to 0600.
        EXPECT_EQ(mode & ~(perms::group_write | perms::others_write),
                  before.at(path) & ~(perms::group_write | perms::others_write))
            << path;
      }
    }
  }
}

TEST_F(BackendTree, AParentOthersMayChangeIsAcceptedWithTheStickyBit) {
  // As in /tmp, the sticky bit lets others add entries but not rename or remove those of another
  // owner, so the tree cannot be swapped.
  fs::permissions(parent, perms::all | perms::sticky_bit);
  EXPECT_TRUE(checkBackendTreeAccess(backend.string()));
}

}  // namespace
}  // namespace tollivan::server
