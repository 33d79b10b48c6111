// The self-update against a stand-in central service on loopback: manifest answers, the
// download and its checksum, and the regional delay read from a real PostgreSQL. The
// installation itself is in self_update_test.cpp.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "db_test_support.h"
#include "fake_central.h"
#include "platform/file_write.h"
#include "platform/process.h"
#include "update/transfer.h"
#include "update/updater.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::DbTest;
using testing_support::eventually;
using testing_support::FakeCentral;
using testing_support::sha256Hex;
using testing_support::TempDir;
using testing_support::upper;

// What the central service and its file host publish, changeable per test.
struct Publication {
  // Status and body are set independently, so a test can pair an error status with any body, or a
  // 200 with a malformed manifest.
  int manifestStatus = 200;
  std::string manifest;
  int checksumStatus = 200;
  std::string checksum;
  std::string installer = "installer bytes \x01\x02";
};

// Serves `pub_` through a FakeCentral and records what the updater logs. Requests, logging and
// spawned tasks may run on different threads, so `mu_` guards both `pub_` and `messages_`.
// `central_` is declared last: it is built after the members its handler uses and destroyed before
// them.
class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest()
      : central_([this](const httplib::Request& req, httplib::Response& res) {
          std::lock_guard lock(mu_);
          if (req.path == "/api/update/server/latest") {
            res.status = pub_.manifestStatus;
            res.set_content(pub_.manifest, "application/json");
          } else if (req.path == "/files/setup.deb") {
            res.set_content(pub_.installer, "application/octet-stream");
          } else if (req.path == "/files/setup.deb.sha256") {
            res.status = pub_.checksumStatus;
            res.set_content(pub_.checksum, "text/plain");
          } else {
            res.status = 404;
          }
        }) {}

  update::UpdaterDeps deps() {
    update::UpdaterDeps d;
    d.now = [] { return std::chrono::system_clock::now(); };
    // Reports a completed wait at once, so no test spends real time on the updater's pauses.
    d.sleep = [](update::Nanos) { return true; };
    d.log = [this](const std::string& message) {
      std::lock_guard lock(mu_);
      messages_.push_back(message);
    };
    d.backendDir = [] { return std::string(); };
    d.manifestURL = [this] { return central_.base() + "/api/update/server/latest"; };
    d.tempDir = tmp_.path().string();
    d.stateDir = (tmp_.path() / "state").string();
    d.pid = 1;
    // Each task gets a real thread, kept in `tasks_` so that a test can see whether one was
    // started and the destructor can join it.
    d.spawn = [this](std::function<void()> task) { tasks_.emplace_back(std::move(task)); };
    return d;
  }
  ~UpdateTest() override {
    // Joins in the destructor body, while the members that the tasks may still use exist.
    for (auto& t : tasks_) t.join();
  }

  // Publishes a manifest whose links lead back to this server, with a checksum computed from the
  // current installer bytes. It overwrites an earlier manifest and checksum, so a test that wants
  // a special one must set it afterwards. It takes `mu_` itself and must not be called with the
  // lock held.
  void publish(const std::string& version, const std::string& checksumUrl = "") {
    std::lock_guard lock(mu_);
    pub_.manifest = nlohmann::json{
        {"app", "tollivan"},
        {"version", version},
        {"published_at", "2026-12-01T00:00:00Z"},
        {"installer_url", central_.base() + "/files/setup.deb"},
        {"checksum_url",
         checksumUrl.empty() ? central_.base() + "/files/setup.deb.sha256" : checksumUrl},
        {"notes", ""}}.dump();
    pub_.checksum = sha256Hex(pub_.installer) + "  narveli_server_setup.deb\n";
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }
  std::string url(const std::string& path) { return central_.base() + path; }

  std::mutex mu_;
  Publication pub_;
  std::vector<std::string> messages_;
  std::vector<std::thread> tasks_;
  TempDir tmp_;
  FakeCentral central_;
};

// Contains the version of the program under test. When that version changes, this text must
// change, and so must the cases below that count as current or older.
const std::string kStart = "[Updater] 업데이트 확인 시작... (현재 버전: v1.0.14)";

// Gives each answer to a fresh Updater and compares the whole message list, so an extra message
// fails the test as surely as a missing one.
TEST_F(UpdateTest, ManifestAnswersEachGiveTheirOneMessage) {
  struct Case {
    int status;
    std::string body;  // empty: a published manifest of `version`
    std::string version;
    std::vector<std::string> after;  // messages after the start message
  };
  const std::string invalid = "[Updater] 업데이트 매니페스트 형식이 올바르지 않습니다.";
  // A 403 with the NoSuchKey body counts as nothing published and gives the same message as a 404.
  // The three odd versions hold a slash, a quote and a space. The hand-written manifest has a
  // well-formed version, so its refusal comes from its other content. The last two cases are the
  // current version and an older one, which add no message: v1.0.9 is older than v1.0.14 by
  // number, though plain text order would put it later.
  const std::vector<Case> cases = {
      {503,
       "maintenance",
       "",
       {"[Updater] 업데이트 서버가 비활성화되어 있습니다 (503). 업데이트 확인을 건너뜁니다."}},
      {404,
       "",
       "",
       {"[Updater] 아직 게시된 업데이트가 없습니다 (404). 업데이트 확인을 건너뜁니다."}},
      {403,
       "<Error><Code>NoSuchKey</Code></Error>",
       "",
       {"[Updater] 아직 게시된 업데이트가 없습니다 (404). 업데이트 확인을 건너뜁니다."}},
      {500,
       "boom",
       "",
       {"[Updater] 업데이트 매니페스트 조회 실패: manifest download failed (HTTP 500): boom"}},
      {200, "", "v1/0.15", {invalid}},
      {200, "", "v1.0.15\"", {invalid}},
      {200, "", "v1.0 .15", {invalid}},
      {200, R"({"version":"v1.0.15","installer_url":"x","checksum_url":""})", "", {invalid}},
      {200, "", "v1.0.14", {}},
      {200, "", "v1.0.9", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.version + c.body);
    {
      std::lock_guard lock(mu_);
      messages_.clear();
    }
    if (!c.version.empty()) publish(c.version);
    {
      std::lock_guard lock(mu_);
      pub_.manifestStatus = c.status;
      // Written after publish(), which would otherwise replace it. An empty body is sent as it is,
      // as in the 404 case.
      if (c.version.empty()) pub_.manifest = c.body;
    }
    update::Updater updater(deps());
    updater.CheckForUpdate(false);
    std::vector<std::string> expected{kStart};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(messages(), expected);
  }
  // No case may get as far as starting a background task or leaving anything in the temporary or
  // state directory.
  EXPECT_TRUE(tasks_.empty());
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

TEST_F(UpdateTest, ChecksumFilesVerifyInBothCommonShapes) {
  const std::string file = (tmp_.path() / "installer").string();
  ASSERT_TRUE(writeFileAtomically(file, pub_.installer, 0644));
  // The first shape is a capital hex digest followed by a file name, the second the bare digest.
  // The name given differs from that of the local file, so neither the name nor the case of the
  // digits may decide the result.
  for (const std::string& checksum :
       {upper(sha256Hex(pub_.installer)) + "  narveli_server_setup_v1.0.15.deb\n",
        sha256Hex(pub_.installer) + "\n"}) {
    {
      std::lock_guard lock(mu_);
      pub_.checksum = checksum;
    }
    Status verified = update::verifyDownloadedFile(file, url("/files/setup.deb.sha256"));
    EXPECT_TRUE(verified) << checksum << verified.error().text();
  }
  // A 404 fails before the file is read: a missing file would otherwise be the error.
  {
    std::lock_guard lock(mu_);
    pub_.checksumStatus = 404;
  }
  Status missing = update::verifyDownloadedFile((tmp_.path() / "absent").string(),
                                                url("/files/setup.deb.sha256"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "checksum 다운로드 실패 (HTTP 404)");
}

TEST(UpdateDownload, ATransferCutOffByItsTimeOutLeavesThePartialFile) {
  httplib::Server server;
  server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [](size_t offset, httplib::DataSink& sink) {
                                       // The first call sends the 10 bytes of "first part", so the
                                       // next one comes with offset 10. From then on it sends
                                       // nothing and only asks every 100 ms whether the client is
                                       // still there; once the client has gone it returns false,
                                       // which lets the handler end and the server stop.
                                       if (offset == 0) {
                                         sink.write("first part", 10);
                                         return true;
                                       }
                                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                       return offset < 10 || sink.is_writable();  // never finishes
                                     });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  TempDir tmp;
  const std::string file = (tmp.path() / "partial").string();
  // 700 ms leaves time for the first part to arrive, but the body never completes.
  Status done = update::downloadFile(fmt::format("http://127.0.0.1:{}/slow", port), file,
                                     std::chrono::milliseconds(700));
  // Stops and joins before the first ASSERT: leaving the test early with a joinable thread would
  // terminate the whole program.
  server.stop();
  serving.join();
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().text().find("timed out"), std::string::npos) << done.error().text();
  EXPECT_EQ(*readWholeFile(file), "first part");

  Status notFound =
      update::downloadFile(fmt::format("http://127.0.0.1:{}/missing", port), file + "2");
  ASSERT_FALSE(notFound);
  // A download that received no content must not create its file, unlike the one cut off above,
  // which keeps what had arrived.
  EXPECT_FALSE(fs::exists(file + "2"));
}

class UpdateRegion : public DbTest {};

TEST_F(UpdateRegion, TheSchoolsAddressOrNameDecidesTheDelay) {
  update::UpdaterDeps d;
  // A fixed clock makes the fallback predictable: 95 minutes modulo the maximum of 30 leaves 5.
  d.now = [] { return WallTime(std::chrono::minutes(95)); };
  d.backendDir = [] { return std::string("backend"); };
  update::Updater updater(std::move(d));
  const update::Nanos max = std::chrono::minutes(30);

  // No school yet: the time modulo the maximum.
  EXPECT_EQ(updater.getDelayByRegion(max), std::chrono::minutes(5));
  // Both the school's name and its street contain 세종, itself the name of a region, yet the
  // expected wait is the 100 seconds of the Seoul address.
  sql("INSERT INTO schools (name, address) VALUES ('세종초등학교', '서울특별시 종로구 세종대로 "
      "1')");
  EXPECT_EQ(updater.getDelayByRegion(max), std::chrono::seconds(100));
  // Without an address the name decides: 부산 gives 1600 seconds, still below the maximum of 1800.
  sql("UPDATE schools SET name = '부산해운대초등학교', address = NULL");
  EXPECT_EQ(updater.getDelayByRegion(max), std::chrono::seconds(1600));
  // The delay message gives the wait in the compact duration form.
  std::vector<std::string> messages;
  update::UpdaterDeps withLog;
  withLog.now = [] { return WallTime(std::chrono::minutes(95)); };
  withLog.backendDir = [] { return std::string("backend"); };
  withLog.sleep = [](update::Nanos) { return false; };  // the program ends during the wait
  withLog.log = [&](const std::string& m) { messages.push_back(m); };
  // The name still says 부산, but the address takes precedence, so the wait is 100 seconds again,
  // written as 1m40s.
  sql("UPDATE schools SET address = '서울특별시 종로구 세종대로 1'");
  // The start message is not expected, because the delay comes before it and the interrupted wait
  // ends the check.
  update::Updater(withLog).CheckForUpdate(true);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "[Updater] 지역별 다운로드 대역폭 분산 지연 적용: 1m40s 대기 중..."}));

  // No database, then no .env: nothing can be read.
  pointAtClosedPort();
  // The same updater found a school earlier, so the answer shows that the region is read anew on
  // each call and that a failed read falls back to the clock.
  EXPECT_EQ(updater.getDelayByRegion(max), std::chrono::minutes(5));
  fs::remove("backend/.env");
  EXPECT_EQ(updater.getDelayByRegion(max), std::chrono::minutes(5));
}

}  // namespace
}  // namespace tollivan
