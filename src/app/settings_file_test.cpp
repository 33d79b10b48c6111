/*
 * Exercises the settings file against a real temporary directory: defaults, saving and reading
 * back, refusal of bad values, file permissions and the remembered backend directory. The last
 * test checks on its own which texts count as http addresses. The expected texts are the exact
 * messages of the settings code, so rewording one there means changing it here too.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/file_write.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own temporary directory with a backend tree in it, but no settings file: the
// first write has to create both the file and its directory.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // A go.mod in the folder is what lets it pass as a backend tree when a test saves backend_dir.
    fs::create_directories(backend);
    std::ofstream(backend / "go.mod") << "module narveli/backend\n\ngo 1.22\n";
  }
  // A missing file reads as "", the same as an empty one.
  std::string text() { return readWholeFile(file.path()).value_or(""); }

  // Declared first because the two members below build their paths from it, and members are
  // initialised in order of declaration.
  testing_support::TempDir dir;
  fs::path backend = dir.path() / "work" / "backend";
  SettingsFile file{(dir.path() / "config" / "tollivan" / "settings.json").string()};
};

TEST_F(Settings, AFreshFileGivesEveryDefault) {
  EXPECT_EQ(file.settings(), (json{{"backend_dir", ""},
                                   {"sync_url", "https://sync.narveli.example"},
                                   {"web_url", "https://www.narveli.example"},
                                   {"admin_sync_url", "https://admin.narveli.example"},
                                   {"dev_central_url", ""},
                                   {"auto_restart", true},
                                   {"auto_infra", true},
                                   {"auto_start", true}}));
  EXPECT_TRUE(file.autoRestart());
  // settings() fills in the built-in address, while addresses() answers "" so that a caller can
  // tell that none is kept.
  EXPECT_EQ(file.addresses().hostedSync, "");
}

TEST_F(Settings, GoodValuesAreKeptPrivatelyAndReadBack) {
  // The "." in the path and the trailing slashes are there on purpose: the path is normalised when
  // saved, the slashes are dropped only when read.
  const json changes{{"backend_dir", (dir.path() / "work" / "." / "backend").string()},
                     {"sync_url", "http://127.0.0.1:9/"},
                     {"web_url", "https://www.school.test"},
                     {"admin_sync_url", ""},
                     {"dev_central_url", "http://localhost:8081/"},
                     {"auto_restart", false},
                     {"auto_infra", false},
                     {"auto_start", true}};
  ASSERT_TRUE(file.save(changes));
  struct stat st {};
  ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type that
  // st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(fs::path(file.path()).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  const json kept = file.settings();
  EXPECT_EQ(kept["backend_dir"], backend.string());
  EXPECT_EQ(kept["sync_url"], "http://127.0.0.1:9");
  // Saved as "", which gives the setting back its built-in address.
  EXPECT_EQ(kept["admin_sync_url"], "https://admin.narveli.example");
  EXPECT_FALSE(file.autoRestart());
  EXPECT_EQ(kept["auto_infra"], false);
  // addresses() hands out the text as it was saved, slash included; hostedSyncURL takes the slash
  // off.
  EXPECT_EQ(file.addresses().hostedSync, "http://127.0.0.1:9/");
  EXPECT_EQ(school::hostedSyncURL(file.addresses()), "http://127.0.0.1:9");
  EXPECT_EQ(kept["dev_central_url"], "http://localhost:8081");
  EXPECT_EQ(school::developmentCentralURL(file.addresses()), "http://localhost:8081");
  // A partial save keeps the rest.
  ASSERT_TRUE(file.save(json{{"auto_start", false}}));
  EXPECT_EQ(file.settings()["web_url"], "https://www.school.test");
}

TEST_F(Settings, ABadValueIsNamedAndNothingIsSaved) {
  // Puts a file in place first, so that the comparison below is with real contents and not with
  // the "" of a missing file.
  ASSERT_TRUE(file.save(json{{"auto_infra", true}}));
  const std::string before = text();
  const struct {
    json changes;
    std::string error;
  } cases[] = {
      {json{{"sync_url", "ftp://x"}},
       "sync_url: http:// 또는 https:// 로 시작하는 주소여야 합니다"},
      {json{{"web_url", "http://"}}, "web_url: http:// 또는 https:// 로 시작하는 주소여야 합니다"},
      {json{{"admin_sync_url", "https://a b"}},
       "admin_sync_url: http:// 또는 https:// 로 시작하는 주소여야 합니다"},
      // Passwords and reports go to these addresses: plain http only to this machine.
      {json{{"sync_url", "http://10.0.0.2:8080"}},
       "sync_url: https가 아닌 주소는 허용되지 않습니다: http://10.0.0.2:8080"},
      {json{{"dev_central_url", "http://dev.school.test"}},
       "dev_central_url: https가 아닌 주소는 허용되지 않습니다: http://dev.school.test"},
      {json{{"backend_dir", dir.path().string()}},
       "backend_dir: 백엔드 소스(go.mod)가 있는 폴더가 아닙니다"},
      {json{{"backend_dir", (dir.path() / "missing").string()}},
       "backend_dir: 백엔드 소스(go.mod)가 있는 폴더가 아닙니다"},
      {json{{"backend_dir", 3}}, "backend_dir: 문자열이어야 합니다"},
      {json{{"auto_restart", "yes"}}, "auto_restart: 참/거짓 값이어야 합니다"},
      {json{{"colour", "blue"}}, "colour: 알 수 없는 설정입니다"},
      // The good first member is not saved either.
      {json{{"auto_infra", false}, {"sync_url", "mailto:a@b"}},
       "sync_url: http:// 또는 https:// 로 시작하는 주소여야 합니다"},
      {json::array(), "설정은 객체여야 합니다"},
  };
  // All cases share one file and one `before`, so a refused save that still wrote something shows
  // up at its own case.
  for (const auto& c : cases) {
    const Status saved = file.save(c.changes);
    ASSERT_FALSE(saved) << c.changes.dump();
    EXPECT_EQ(saved.error().text(), c.error);
    EXPECT_EQ(text(), before) << c.changes.dump();
  }
}

// The file is written by hand with mode 0644, so the 0600 afterwards can only come from the
// program's own write.
TEST_F(Settings, AFileOpenToOthersIsPrivateAfterTheNextWrite) {
  fs::create_directories(fs::path(file.path()).parent_path());
  std::ofstream(file.path()) << "{\"web_url\": \"https://www.school.test\"}\n";
  fs::permissions(file.path(), fs::perms(0644));
  // No backend_dir is kept yet, so this call does write; it merges into the stored object, which
  // is why web_url survives.
  file.rememberBackendDir(backend.string());
  EXPECT_EQ(fs::status(file.path()).permissions(), fs::perms(0600));
  EXPECT_EQ(file.settings()["web_url"], "https://www.school.test");
}

TEST_F(Settings, TheFirstFoundBackendIsRememberedAndNeverReplaced) {
  // An empty directory returns before anything is written, so not even the file appears.
  file.rememberBackendDir("");
  EXPECT_FALSE(fs::exists(file.path()));
  file.rememberBackendDir(backend.string());
  // A kept directory ends the call early, whatever the new path is; this one is not checked for
  // existence.
  file.rememberBackendDir("/elsewhere/backend");
  EXPECT_EQ(file.backendDir(), backend.string());
}

TEST(HttpAddress, OnlyHttpAddressesWithAHostPass) {
  for (const char* good : {"http://a", "https://sync.school.test/base/", "http://127.0.0.1:9",
                           "https://user@host:8443"}) {
    EXPECT_TRUE(school::isHttpAddress(good)) << good;
  }
  for (const char* bad : {"", "sync.school.test", "ftp://a", "http://", "https:///path",
                          "http://:80", "http://a\nb", "HTTP ://a", "javascript:alert(1)"}) {
    EXPECT_FALSE(school::isHttpAddress(bad)) << bad;
  }
}

}  // namespace
}  // namespace tollivan
