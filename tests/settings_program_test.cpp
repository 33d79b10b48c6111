// The settings a start at login depends on, through the real program: the backend tree found
// by a start in the workspace and the central addresses saved on the settings page are what
// a later start from the home directory uses.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/file_write.h"
#include "served_program.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::ServedProgram;
using testing_support::TempDir;

TEST(RememberedSettings, AStartFromTheHomeDirectoryUsesWhatAnEarlierStartKept) {
  TempDir work, home;
  const fs::path backend = testing_support::copyBackendFixture(work.path());

  // The central service: it only counts the logins that reach it and refuses them.
  httplib::Server central;
  std::atomic<int> logins{0};
  central.Post(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    ++logins;
    res.status = 401;
    res.set_content(R"({"error":"refused"})", "application/json");
  });
  const int port = central.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { central.listen_after_bind(); });
  const std::string address = "http://127.0.0.1:" + std::to_string(port);
  const fs::path settingsFile = home.path() / ".config" / "tollivan" / "settings.json";

  {
    ServedProgram first(work.path(), home.path());
    ASSERT_TRUE(eventually([&] {
      return first.call("GetSettings")["result"].value("backend_dir", "") == backend.string();
    }));
    struct stat st {};
    ASSERT_EQ(::stat(settingsFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string before = readWholeFile(settingsFile.string()).value_or("");
    const Json refused = first.call("SaveSettings", Json::array({Json{
                                                        {"web_url", address},
                                                        {"sync_url", "ftp://" + address},
                                                    }}));
    EXPECT_FALSE(refused.value("ok", true));
    EXPECT_EQ(refused.value("error", ""),
              "sync_url: http:// 또는 https:// 로 시작하는 주소여야 합니다");
    EXPECT_EQ(readWholeFile(settingsFile.string()).value_or(""), before) << "a refused save wrote";

    const Json saved =
        first.call("SaveSettings",
                   Json::array({Json{{"sync_url", address}, {"backend_dir", backend.string()}}}));
    EXPECT_TRUE(saved.value("ok", false)) << saved.dump();
    EXPECT_TRUE(first.terminate());
  }

  ServedProgram second(home.path(), home.path());
  const Json settings = second.call("GetSettings")["result"];
  EXPECT_EQ(settings["backend_dir_in_use"], backend.string());
  EXPECT_EQ(settings["sync_url"], address);
  EXPECT_EQ(settings["choose_dir"], false);
  EXPECT_EQ(settings["env"]["token_key"], "없음") << "no .env has been made yet";

  // The saved address is the first the login tries.
  const Json login = second.call("SchoolLoginAndConnect", Json::array({"teacher", "pw"}));
  EXPECT_FALSE(login.value("ok", true));
  EXPECT_GE(logins.load(), 1) << login.dump();

  // The server is built from the kept tree and runs.
  ASSERT_TRUE(second.call("StartServer").value("ok", false));
  EXPECT_TRUE(eventually([&] { return second.running(); }, std::chrono::seconds(120)))
      << second.call("GetLogs").dump();
  EXPECT_EQ(second.call("GetSettings")["result"]["env"]["token_key"], "설정됨");
  EXPECT_TRUE(second.call("StopServer").value("ok", false));

  central.stop();
  serving.join();
}

}  // namespace
}  // namespace tollivan
