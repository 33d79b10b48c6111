#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/environment.h"
#include "platform/process_table.h"
#include "provision/env_file.h"
#include "provision/infrastructure.h"
#include "recording_context.h"
#include "server/port_probe.h"
#include "server/status.h"
#include "server/supervisor.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::isAlive;
using testing_support::RecordingContext;

// A temporary copy of the substitute backend and a supervisor pointed at it, wired to the
// provisioning and the dashboard log as the program wires them.
class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::getEnv("GOCACHE").empty()) {
      platform::setEnv("GOCACHE", (fs::temp_directory_path() / "tollivan-test-gocache").string());
    }
    backend = testing_support::copyBackendFixture(dir.path());
    backendDir = backend.string();
    ASSERT_FALSE(checkPort("5200")) << "something else holds port 5200";
  }

  void TearDown() override {
    (void)supervisor.StopServer();
    waitUntilIdle();
  }

  void writeKnobs(const std::string& text) {
    std::ofstream(backend / "tollivan-fixture.env") << text;
  }

  // The log lines without their time stamps.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) out.push_back(line.substr(9));
    return out;
  }

  bool logHas(const std::string& text) {
    const auto all = messages();
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  bool waitForLog(const std::string& text) {
    return eventually([&] { return logHas(text); }, std::chrono::seconds(60));
  }

  void waitUntilIdle() {
    eventually(
        [&] {
          const server::ServerState state = supervisor.state();
          return !state.starting && !state.running;
        },
        std::chrono::seconds(60));
  }

  int serverPid() { return supervisor.state().pid; }

  testing_support::TempDir dir;
  fs::path backend;
  std::shared_ptr<RecordingContext> context = std::make_shared<RecordingContext>();
  std::string backendDir;
  server::DashboardLog log{systemWallClock(),
                           [this](std::string&& line) { context->emit("server-log", {line}); }};
  LogSink logSink = [this](const std::string& message) { log.emit(message); };
  provision::EnvFile env{[this] { return backendDir; }, logSink};
  provision::Infrastructure infrastructure{{
      .backendDir = [this] { return backendDir; },
      .log = logSink,
      .env = env,
  }};
  server::Supervisor supervisor{{
      .log = log,
      .backendDir = [this] { return backendDir; },
      .prepareInfrastructure = [this] { infrastructure.ensureLocalInfra(); },
      .provisionEnv = [this] { return env.ensure(); },
      .onStopped = [this] { context->emit("server-stopped", {}); },
  }};
  server::Probes probes{[this] { return supervisor.state(); }};
};

TEST_F(SupervisorTest, StartsBuildsStreamsAndStopsTheWholeTree) {
  writeKnobs("FIXTURE_TIER=pro\nFIXTURE_CHILD=self\nFIXTURE_CHILD_GROUP=own\n");
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(waitForLog("listening on 127.0.0.1:5200")) << ::testing::PrintToString(messages());
  const int pid = serverPid();
  ASSERT_GT(pid, 0);

  // The sequence's own lines, in order, before the server's first line.
  const std::vector<std::string> expected{
      "🧹 [DASHBOARD] 기존 프로세스 정리 중...",
      "📝 [DASHBOARD] 로컬 설정 파일(.env)이 존재하지 않아 자동 프로비저닝을 시작합니다...",
      "✅ [DASHBOARD] 로컬 설정 파일(.env) 자동 프로비저닝 완료 (기기 전용 고유 암호화 키 생성됨)",
      "🔨 [DASHBOARD] 백엔드 빌드 중... (첫 실행 시 시간이 걸릴 수 있습니다)",
      "✅ [DASHBOARD] 빌드 성공. 서버를 시작합니다...",
      "🚀 [DASHBOARD] 서버 프로세스가 시작되었습니다 (PID: " + std::to_string(pid) + ")",
  };
  // Redis or MinIO may be started first when installed here but down; that is not this test's.
  std::vector<std::string> all;
  for (const auto& m : messages())
    if (!m.starts_with("🔄 ")) all.push_back(m);
  ASSERT_GE(all.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + expected.size()), expected);
  EXPECT_TRUE(logHas("api-server starting: version=v1.0.14 pid=" + std::to_string(pid)));
  EXPECT_TRUE(logHas("crlf line"));
  EXPECT_TRUE(logHas(""));
  // Standard error has a reader of its own, so its lines may trail the stdout lines.
  EXPECT_TRUE(eventually([&] {
    const auto now = messages();
    return std::any_of(now.begin(), now.end(), [](const std::string& m) {
      return m.starts_with("[STDERR] long line: ") && m.ends_with(" end") && m.size() > 4096;
    });
  }));

  // A second request while running starts nothing.
  ASSERT_TRUE(supervisor.StartServer());
  EXPECT_EQ(serverPid(), pid);

  server::ServerStatus status = probes.GetStatus();
  EXPECT_TRUE(status.IsRunning);
  EXPECT_FALSE(status.Uptime.empty());
  EXPECT_EQ(status.AiTier, "pro");

  // The child moved to a process group of its own: only the descendant search finds it.
  ASSERT_TRUE(eventually([&] {
    for (const auto& m : messages())
      if (m.starts_with("child started: pid=")) return true;
    return false;
  }));
  int childPid = 0;
  for (const auto& m : messages())
    if (m.starts_with("child started: pid=")) childPid = std::stoi(m.substr(19));
  ASSERT_GT(childPid, 0);
  ASSERT_TRUE(isAlive(childPid));

  ASSERT_TRUE(supervisor.StopServer());
  EXPECT_FALSE(isAlive(pid));
  EXPECT_TRUE(eventually([&] { return !isAlive(childPid); }));
  EXPECT_FALSE(checkPort("5200"));
  EXPECT_TRUE(logHas("🛑 [DASHBOARD] 서버를 중지했습니다."));
  ASSERT_TRUE(waitForLog("❌ [DASHBOARD] 서버 프로세스가 종료되었습니다: signal: killed"));

  // The waiter's line reaches the page before its "server-stopped".
  ASSERT_TRUE(eventually([&] {
    for (const auto& [event, args] : context->events())
      if (event == "server-stopped") return true;
    return false;
  }));
  bool sawWaiterLine = false;
  for (const auto& [event, args] : context->events()) {
    if (event == "server-log" &&
        args[0].ends_with("서버 프로세스가 종료되었습니다: signal: killed"))
      sawWaiterLine = true;
    if (event == "server-stopped") {
      EXPECT_TRUE(sawWaiterLine);
      EXPECT_TRUE(args.empty());
      break;
    }
  }
  EXPECT_FALSE(supervisor.state().running);
  EXPECT_EQ(supervisor.state().pid, 0);
}

TEST_F(SupervisorTest, GeneratedSecretsNeverReachTheLog) {
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(waitForLog("listening on 127.0.0.1:5200"));
  std::ifstream env(backend / ".env");
  std::string line;
  int secrets = 0;
  const auto logs = log.lines();
  while (std::getline(env, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || line.starts_with("DB_") || line.starts_with("#")) continue;
    const std::string value = line.substr(eq + 1);
    if (value.size() < 16) continue;
    ++secrets;
    for (const auto& logged : logs) EXPECT_EQ(logged.find(value), std::string::npos);
  }
  EXPECT_EQ(secrets, 6);
}

TEST_F(SupervisorTest, WithoutATreeEveryStartIsRefused) {
  backendDir.clear();
  for (int i = 0; i < 2; ++i) {
    Status started = supervisor.StartServer();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "backend directory not found");
    EXPECT_FALSE(supervisor.state().starting);
  }
}

TEST_F(SupervisorTest, FailedBuildLeavesOneEntryWithTheOutput) {
  std::ofstream(backend / "cmd" / "api-server" / "broken.go")
      << "package main\n\nfunc broken() { undefined() }\n";
  ASSERT_TRUE(supervisor.StartServer());
  waitUntilIdle();
  const auto all = messages();
  std::vector<std::string> failures;
  std::copy_if(all.begin(), all.end(), std::back_inserter(failures),
               [](const std::string& m) { return m.starts_with("❌ [DASHBOARD] 빌드 실패: "); });
  ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(all);
  EXPECT_TRUE(std::regex_search(
      failures[0], std::regex("^❌ \\[DASHBOARD\\] 빌드 실패: exit status [1-9][0-9]*\n")))
      << failures[0];
  EXPECT_NE(failures[0].find("undefined: undefined"), std::string::npos) << failures[0];
  EXPECT_EQ(all.back(), failures[0]);
  EXPECT_FALSE(supervisor.state().running);
}

TEST_F(SupervisorTest, ServerThatExitsByItselfIsReported) {
  writeKnobs("FIXTURE_EXIT_AFTER_MS=300\nFIXTURE_EXIT_STATUS=3\n");
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(waitForLog("❌ [DASHBOARD] 서버 프로세스가 종료되었습니다: exit status 3"))
      << ::testing::PrintToString(messages());
  EXPECT_TRUE(waitForLog("api-server exiting with status 3"));
  waitUntilIdle();
  EXPECT_TRUE(eventually([&] {
    for (const auto& [event, args] : context->events())
      if (event == "server-stopped") return true;
    return false;
  }));
}

// A file system of a few pages, filled to the last byte, stands in for a full disk: the
// completion of an incomplete .env fails, the old file stays as it was and nothing is built.
TEST_F(SupervisorTest, EnvOnAFullFileSystemIsKeptAndTheStartAbandoned) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const fs::path small = dir.path() / "small";
  fs::create_directories(small);
  ASSERT_EQ(
      ::mount("tollivan-test", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700"),
      0)
      << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};

  backend = testing_support::copyBackendFixture(small);
  backendDir = backend.string();
  const std::string incomplete = "DB_HOST=localhost\nAES_MASTER_KEY=keep-this-key\n";
  std::ofstream(backend / ".env") << incomplete;
  {
    std::ofstream filler(small / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  std::vector<fs::path> before;
  for (const auto& entry : fs::directory_iterator(backend)) before.push_back(entry.path());

  ASSERT_TRUE(supervisor.StartServer());
  waitUntilIdle();

  const auto all = messages();
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(all.back().starts_with(
      "❌ [DASHBOARD] 설정 자동 구성 실패로 기동을 중단합니다: write updated .env failed: write "))
      << all.back();
  EXPECT_TRUE(all.back().ends_with(": no space left on device")) << all.back();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& m) {
    return m.starts_with("❌ [DASHBOARD] 기존 설정 파일(.env) 업데이트 실패: write ");
  })) << ::testing::PrintToString(all);
  EXPECT_FALSE(logHas("🔨 [DASHBOARD] 백엔드 빌드 중... (첫 실행 시 시간이 걸릴 수 있습니다)"));

  std::ifstream in(backend / ".env", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), incomplete);
  std::vector<fs::path> after;
  for (const auto& entry : fs::directory_iterator(backend)) after.push_back(entry.path());
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);  // no temporary file left behind
  EXPECT_FALSE(supervisor.state().running);
}

TEST_F(SupervisorTest, StartAndStopRacingLeaveNoServerBehind) {
  std::thread starter([&] { (void)supervisor.StartServer(); });
  std::thread stopper([&] { (void)supervisor.StopServer(); });
  starter.join();
  stopper.join();
  // A stop during the build ends only what already runs; the sequence goes on.
  eventually([&] { return !supervisor.state().starting; }, std::chrono::seconds(60));
  ASSERT_TRUE(supervisor.StopServer());
  waitUntilIdle();
  EXPECT_TRUE(platform::pidsByProgramName("api-server").empty());
  EXPECT_FALSE(checkPort("5200"));
}

}  // namespace
}  // namespace tollivan
