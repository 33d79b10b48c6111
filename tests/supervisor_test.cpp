/*
 * Runs a real supervisor against a copy of the backend tree in a temporary directory and checks
 * what it logs, which processes live and who holds port 5200. A start reports success before the
 * build is done, so tests follow it by polling the dashboard log and the supervisor's state rather
 * than by its return value. Log lines also pass to a recording context as events, which lets a
 * test check their order against the stop event. The supervisor takes its clock and its sleeps
 * from a fake time, while the polling helpers wait in real time. The port is fixed, so two of
 * these tests cannot run side by side.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <signal.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "log_lines.h"
#include "platform/environment.h"
#include "platform/process_table.h"
#include "provision/env_file.h"
#include "provision/infrastructure.h"
#include "recording_context.h"
#include "server/port_probe.h"
#include "server/server_record.h"
#include "server/status.h"
#include "server/supervisor.h"
#include "test_locations.h"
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
    // Each test builds in a fresh directory, so without a common cache each would compile the
    // standard library again. The variable is set in this process, where it stays for later tests;
    // a value the caller already chose is kept.
    if (platform::getEnv("GOCACHE").empty()) {
      platform::setEnv("GOCACHE", (fs::temp_directory_path() / "tollivan-test-gocache").string());
    }
    // The supervisor was constructed before this ran, with backendDir still empty. That works
    // because its callbacks read backendDir when called, which also lets a test clear it or point
    // it at another tree later.
    backend = testing_support::copyBackendFixture(dir.path());
    backendDir = backend.string();
    // A leftover listener would be taken for the server under test. A fatal failure here makes
    // GoogleTest skip the test body.
    ASSERT_FALSE(checkPort("5200")) << "something else holds port 5200";
  }

  // The stop's result is dropped because many tests have stopped the server already. Waiting for
  // idle afterwards keeps a start still under way from running on into the removal of the tree or
  // the next test's port check.
  void TearDown() override {
    (void)supervisor.StopServer();
    waitUntilIdle();
  }

  // Replaces the whole settings file, so a second call drops the knobs of the first. The temporary
  // stream closes at the end of the statement, so the text is on disk before a following
  // StartServer.
  void writeKnobs(const std::string& text) {
    std::ofstream(backend / "tollivan-fixture.env") << text;
  }

  // The log lines without their time stamps.
  std::vector<std::string> messages() { return testing_support::unstampedLines(log); }
  bool logHas(const std::string& text) { return testing_support::logHolds(log, text); }

  // The limit has to cover a whole go build, not just the server's start. Lines already in the log
  // count too: waiting again for a text seen earlier returns at once and proves nothing new.
  bool waitForLog(const std::string& text) {
    return eventually([&] { return logHas(text); }, std::chrono::seconds(60));
  }

  // Both flags come from one snapshot; two separate calls could miss the change from starting to
  // running and see neither. Tests that call this straight after StartServer rely on `starting`
  // being set by the time that returns. A timeout is not reported, so the caller must check the
  // outcome itself.
  void waitUntilIdle() {
    eventually(
        [&] {
          const server::ServerState state = supervisor.state();
          return !state.starting && !state.running;
        },
        std::chrono::seconds(60));
  }

  int serverPid() { return supervisor.state().pid; }

  // Declaration order matters from here on. Members are destroyed in reverse, so the supervisor
  // and the probes go before the log, the callbacks' data and, last of all, the directory holding
  // the tree and the state files.
  testing_support::TempDir dir;
  fs::path backend;
  std::shared_ptr<RecordingContext> context = std::make_shared<RecordingContext>();
  std::string backendDir;
  testing_support::FakeTime time;
  std::atomic<bool> autoRestart{true};
  // Each line goes out as a "server-log" event with the stamped line as its first argument. Stamps
  // come from the real clock, not from the fake time the supervisor runs on.
  server::DashboardLog log{systemWallClock(), [this](std::span<const std::string_view> lines) {
                             context->emitEach("server-log", lines);
                           }};
  LogSink logSink = [this](const std::string& message) { log.emit(message); };
  provision::EnvFile env{[this] { return backendDir; }, logSink};
  provision::Infrastructure infrastructure{{
      .backendDir = [this] { return backendDir; },
      .log = logSink,
      .env = env,
      .stateDir = (dir.path() / "state").string(),
  }};
  // Makes a fresh set on each call, so a test can create a second supervisor that shares this log,
  // fake time and state directory. The shared state directory is what lets the second one find the
  // server recorded by the first. The callbacks capture the fixture, so no supervisor built from
  // them may outlive it.
  server::Supervisor::Deps deps() {
    return {
        .log = log,
        .backendDir = [this] { return backendDir; },
        .stateDir = (dir.path() / "state").string(),
        .prepareInfrastructure = [this] { infrastructure.ensureLocalInfra(); },
        .provisionEnv = [this] { return env.ensure(); },
        .onStopped = [this] { context->emit("server-stopped", {}); },
        .autoRestart = [this] { return autoRestart.load(); },
        .now = [this] { return time.now(); },
        .sleep = [this](std::chrono::milliseconds span,
                        std::stop_token stop) { return time.sleep(span, stop); },
    };
  }
  // Calling a member function in an initializer is sound here because everything deps() reads
  // directly, the log and the directory, is declared above and already constructed.
  server::Supervisor supervisor{deps()};
  server::Probes probes{[this] { return supervisor.state(); }};
};

TEST_F(SupervisorTest, StartsBuildsStreamsAndStopsTheWholeTree) {
  writeKnobs(
      "FIXTURE_TIER=pro\nFIXTURE_CHILD=self\nFIXTURE_CHILD_GROUP=own\nFIXTURE_AWKWARD_OUTPUT=1\n");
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
  // Drops the optional infrastructure lines, so the comparison below does not depend on what is
  // installed on the machine.
  for (const auto& m : messages())
    if (!m.starts_with("🔄 ")) all.push_back(m);
  // Must be fatal: with fewer than six lines, the iterator range below would run past the end.
  ASSERT_GE(all.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + expected.size()), expected);
  EXPECT_TRUE(logHas("api-server starting: version=v1.0.14 pid=" + std::to_string(pid)));
  EXPECT_TRUE(logHas("crlf line"));
  EXPECT_TRUE(logHas(""));
  // Standard error has a reader of its own, so its lines may trail the stdout lines.
  EXPECT_TRUE(eventually([&] {
    // Length is counted in bytes. The fixture's line holds 1700 Hangul syllables of 3 bytes each,
    // so with "[STDERR] " (9), "long line: " (11) and " end" (4) it comes to 5124. Exceeding 4096
    // while still ending in " end" shows that it was neither cut nor split.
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
  // The prefix "child started: pid=" is 19 characters long, so the number begins at index 19.
  for (const auto& m : messages())
    if (m.starts_with("child started: pid=")) childPid = std::stoi(m.substr(19));
  ASSERT_GT(childPid, 0);
  ASSERT_TRUE(isAlive(childPid));

  // Asked politely first: the server shuts itself down and ends normally.
  ASSERT_TRUE(supervisor.StopServer());
  // Checked without polling: StopServer may not return while the server is still alive. The child
  // gets some grace, since it may disappear a little later.
  EXPECT_FALSE(isAlive(pid));
  EXPECT_TRUE(eventually([&] { return !isAlive(childPid); }));
  EXPECT_FALSE(checkPort("5200"));
  EXPECT_TRUE(logHas("🛑 [DASHBOARD] 서버를 중지했습니다."));
  ASSERT_TRUE(waitForLog("received terminated, shutting down"));
  ASSERT_TRUE(waitForLog("🛑 [DASHBOARD] 서버 프로세스가 정상 종료되었습니다."));
  // A record left behind would offer a stopped server to a later reattach().
  EXPECT_FALSE(fs::exists(supervisor.recordPath()));

  // The waiter's line reaches the page before its "server-stopped".
  ASSERT_TRUE(eventually([&] {
    for (const auto& [event, args] : context->events())
      if (event == "server-stopped") return true;
    return false;
  }));
  bool sawWaiterLine = false;
  // Looks at events up to the first "server-stopped" and then leaves the loop, so a waiter's line
  // arriving after it does not count. The text is matched at its end because event lines still
  // carry their time stamp.
  for (const auto& [event, args] : context->events()) {
    if (event == "server-log" && args[0].ends_with("서버 프로세스가 정상 종료되었습니다."))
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
    // Splitting at the first '=' keeps any further '=' inside the value. Database settings are
    // left out, and so are values under 16 characters, since a short word could turn up in a log
    // line by chance.
    if (eq == std::string::npos || line.starts_with("DB_") || line.starts_with("#")) continue;
    const std::string value = line.substr(eq + 1);
    if (value.size() < 16) continue;
    ++secrets;
    for (const auto& logged : logs) EXPECT_EQ(logged.find(value), std::string::npos);
  }
  // Keeps the loop from passing on a missing or empty file. The number has to change along with
  // the long values that provisioning writes.
  EXPECT_EQ(secrets, 6);
}

TEST_F(SupervisorTest, WithoutATreeEveryStartIsRefused) {
  backendDir.clear();
  // The second round shows that a refusal leaves nothing behind: a `starting` flag still set would
  // change the answer to the next request.
  for (int i = 0; i < 2; ++i) {
    Status started = supervisor.StartServer();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "backend directory not found");
    EXPECT_FALSE(supervisor.state().starting);
  }
}

TEST_F(SupervisorTest, FailedBuildLeavesOneEntryWithTheOutput) {
  // The call to a function named undefined is a compile error, which go reports as "undefined:
  // undefined": first the kind of error, then the name. StartServer still succeeds, because the
  // build fails only after it has returned.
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
  // Being the last entry means that neither a server start nor a retry followed the failed build.
  EXPECT_EQ(all.back(), failures[0]);
  EXPECT_FALSE(supervisor.state().running);
}

TEST_F(SupervisorTest, ServerThatExitsByItselfIsReported) {
  writeKnobs("FIXTURE_EXIT_AFTER_MS=300\nFIXTURE_EXIT_STATUS=3\n");
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(waitForLog("❌ [DASHBOARD] 서버 프로세스가 종료되었습니다: exit status 3"))
      << ::testing::PrintToString(messages());
  // The fixture writes this last line without a newline, so it reaches the log only if the reader
  // also passes on an unterminated rest when the stream ends.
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
  // Runs on early returns from failed assertions too, and before the fixture removes the
  // directory, which could not be deleted with a file system mounted in it. MNT_DETACH lets the
  // unmount succeed even while files on it are open.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};

  // Replaces the copy made in SetUp. The tree and the .env have to be written before the filler
  // takes the remaining space.
  backend = testing_support::copyBackendFixture(small);
  backendDir = backend.string();
  // Two entries are too few for a complete configuration, so provisioning has to rewrite the file
  // and meets the full disk.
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
  // Directory iteration has no defined order, so both lists are sorted before they are compared.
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
  // The stop came before the start (which then runs on) or during it (which then gives up).
  eventually([&] { return !supervisor.state().starting; }, std::chrono::seconds(60));
  // If the first stop won the race, the start has gone on to a running server; this stop ends it.
  // If the start gave up, there is nothing left to stop.
  ASSERT_TRUE(supervisor.StopServer());
  waitUntilIdle();
  // Only this tree's server counts: another test's may still be on its way out.
  const std::string server = (backend / "api-server").string();
  EXPECT_TRUE(platform::pidsRunningProgram(server).empty())
      << ::testing::PrintToString(messages()) << " "
      << ::testing::PrintToString(platform::pidsRunningProgram(server));
  EXPECT_FALSE(checkPort("5200"));
}

// How many lines of the log start with `prefix`.
int countLines(const std::vector<std::string>& all, const std::string& prefix) {
  return static_cast<int>(std::count_if(
      all.begin(), all.end(), [&](const std::string& m) { return m.starts_with(prefix); }));
}

TEST_F(SupervisorTest, AStopDuringTheBuildEndsTheBuildAndNoServerFollows) {
  // Every compiler step waits here, so the build is surely under way when the stop comes.
  const fs::path marker = dir.path() / "build-step";
  const fs::path tool = dir.path() / "slow-tool";
  // With -toolexec, go runs this script in place of each build tool, passing the real command as
  // arguments. The script writes its own PID to the marker and sleeps. Its 600 seconds far exceed
  // the 60-second waits here, so the build cannot finish by itself and hide a stop that failed to
  // end it.
  std::ofstream(tool) << "#!/bin/sh\necho $$ > '" << marker.string()
                      << "'\nsleep 600\nexec \"$@\"\n";
  fs::permissions(tool, fs::perms::owner_all);
  platform::setEnv("GOFLAGS", "-toolexec=" + tool.string());
  ASSERT_TRUE(supervisor.StartServer());
  int step = 0;
  // The shell creates the marker before echo fills it, so an empty file fails the read and the
  // poll goes on.
  ASSERT_TRUE(eventually([&] { return (std::ifstream(marker) >> step) && step > 0; },
                         std::chrono::seconds(60)));
  // Reset once a step is known to be running, so that builds of later tests in this process do not
  // go through the slow tool.
  platform::setEnv("GOFLAGS", "");
  ASSERT_TRUE(supervisor.StopServer());
  waitUntilIdle();
  EXPECT_FALSE(supervisor.state().running);
  // `step` is the script's PID, a process started by go and not by the supervisor, so ending go
  // alone would leave it alive.
  EXPECT_TRUE(eventually([&] { return !isAlive(step); }));
  EXPECT_TRUE(platform::pidsRunningProgram((backend / "api-server").string()).empty());
  EXPECT_FALSE(checkPort("5200"));
  // Given up, not failed.
  EXPECT_EQ(countLines(messages(), "❌"), 0) << ::testing::PrintToString(messages());
}

TEST_F(SupervisorTest, ATreeOthersMayChangeIsRefusedAndOneTheGroupMayChangeIsWarnedOf) {
  fs::permissions(backend, fs::perms::others_write, fs::perm_options::add);
  Status started = supervisor.StartServer();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(),
            "백엔드 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다: " + backendDir);
  EXPECT_FALSE(supervisor.state().starting);

  // Changing the owner needs root. The write permission for others is taken away first, so that
  // the refusal can come only from the ownership check, which has a message of its own.
  if (::geteuid() == 0) {
    fs::permissions(backend, fs::perms::others_write, fs::perm_options::remove);
    ASSERT_EQ(::chown(backend.c_str(), 65534, 65534), 0);
    started = supervisor.StartServer();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(),
              "백엔드 폴더의 소유자가 현재 사용자가 아니어서 실행하지 않습니다: " + backendDir);
    ASSERT_EQ(::chown(backend.c_str(), 0, 0), 0);
  }

  // Repeated for runs without root, which skipped the block above. With group write alone the
  // start goes ahead and leaves just a warning.
  fs::permissions(backend, fs::perms::others_write, fs::perm_options::remove);
  fs::permissions(backend, fs::perms::group_write, fs::perm_options::add);
  ASSERT_TRUE(supervisor.StartServer());
  EXPECT_TRUE(waitForLog(
      "⚠️ [DASHBOARD] 백엔드 폴더를 같은 그룹의 다른 사용자도 수정할 수 "
      "있습니다: " +
      backendDir));
}

TEST_F(SupervisorTest, TheProgramsEndLeavesTheServerAndALaterRunTakesItUpAgain) {
  writeKnobs("FIXTURE_LOG_RATE=50\n");
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(waitForLog("listening on 127.0.0.1:5200"));
  const int pid = serverPid();
  const WallTime started = supervisor.state().startTime;
  const auto state = fs::path(dir.path()) / "state";
  // Owner-only access, 0700 for the directory and 0600 for the output file, keeps other users from
  // reading the server's output or altering its record.
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(supervisor.stdoutPath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The program ends (the fixture's supervisor plays that run): the server runs on, writing
  // to its file. Another supervisor plays the program's next run.
  supervisor.shutdown();
  // Gives a server that shutdown() had wrongly signalled time to die before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(isAlive(pid));
  ASSERT_TRUE(checkPort("5200"));
  // Growth after the shutdown shows that the server writes to the file itself and needs no reader
  // in the supervisor to keep going.
  const auto sizeBefore = fs::file_size(supervisor.stdoutPath());
  ASSERT_TRUE(eventually([&] { return fs::file_size(supervisor.stdoutPath()) > sizeBefore; }));

  // Emptied so that the lines found below can only have come through the new supervisor.
  log.clear();
  auto next = std::make_unique<server::Supervisor>(deps());
  ASSERT_TRUE(next->reattach());
  EXPECT_EQ(next->state().pid, pid);
  EXPECT_TRUE(next->state().running);
  // Compared in whole seconds, so a record that keeps no fractions still passes.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(next->state().startTime),
            std::chrono::system_clock::to_time_t(started));
  // The lines the server wrote while no program watched are in the log, and new ones follow.
  const auto refilled = messages();
  EXPECT_TRUE(std::any_of(refilled.begin(), refilled.end(),
                          [](const std::string& m) { return m.starts_with("rate line "); }));
  EXPECT_TRUE(logHas(
      "🔗 [DASHBOARD] 실행 중인 서버에 다시 연결했습니다 (PID: " + std::to_string(pid) + ")"));
  const std::size_t count = log.lines().size();
  EXPECT_TRUE(eventually([&] { return log.lines().size() > count + 5; }));

  ASSERT_TRUE(next->StopServer());
  EXPECT_FALSE(isAlive(pid));
  EXPECT_TRUE(waitForLog("received terminated, shutting down"));
  EXPECT_FALSE(checkPort("5200"));
  EXPECT_FALSE(next->reattach());  // nothing recorded any more
}

TEST_F(SupervisorTest, AServerOfAnOlderVersionIsRestartedOnceWhenTakenUp) {
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(waitForLog("listening on 127.0.0.1:5200"));
  const int pid = serverPid();
  supervisor.shutdown();
  // Only the record is altered; the running server is really of the current version. The
  // supervisor therefore has to judge by the recorded version, and it must have let go of the
  // server before the file is edited.
  auto record = server::readServerRecord(supervisor.recordPath());
  ASSERT_TRUE(record);
  record->version = "v1.0.13";
  ASSERT_TRUE(server::writeServerRecord(supervisor.recordPath(), *record));

  auto next = std::make_unique<server::Supervisor>(deps());
  ASSERT_TRUE(next->reattach());
  ASSERT_TRUE(waitForLog(
      "🔄 [DASHBOARD] 이전 버전(v1.0.13)이 시작한 서버를 이 버전(v1.0.14)으로 다시 시작합니다"));
  // reattach() succeeds on the old server and the restart follows later, so a new PID has to be
  // awaited. Asking for `running` as well excludes the moment in between, when no server has a
  // PID.
  ASSERT_TRUE(eventually([&] { return next->state().running && next->state().pid != pid; },
                         std::chrono::seconds(60)));
  EXPECT_FALSE(isAlive(pid));
  EXPECT_TRUE(
      waitForLog("api-server starting: version=v1.0.14 pid=" + std::to_string(next->state().pid)));
  ASSERT_TRUE(next->StopServer());
}

TEST_F(SupervisorTest, AServerKilledFromOutsideRunsAgainAfterItsFirstBackOff) {
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(waitForLog("listening on 127.0.0.1:5200"));
  const int pid = serverPid();
  // SIGKILL cannot be caught, so the server has no chance to end in order and the supervisor sees
  // an end nobody asked for.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(
      waitForLog("🔁 [DASHBOARD] 서버가 예기치 않게 종료되어 1초 후 다시 시작합니다 (1번째)"));
  ASSERT_TRUE(eventually([&] { return serverPid() != 0 && serverPid() != pid; }));
  // Started again from the program already built: no second build, and the log was kept.
  EXPECT_EQ(countLines(messages(), "🔨 [DASHBOARD]"), 1);
  EXPECT_TRUE(logHas("api-server starting: version=v1.0.14 pid=" + std::to_string(pid)));
  ASSERT_TRUE(eventually([&] { return checkPort("5200"); }));
}

TEST_F(SupervisorTest, AServerThatDiesAtOnceSlowsDownToEveryFiveMinutesAndNeverGivesUp) {
  // Each run ends at once, so the first four waits double: 1, 2, 4 and 8 seconds, 15 in all. The
  // fifth end thus falls well inside the ten minutes and switches to 300 seconds. These waits pass
  // through the injected sleep; in real time they would outlast the 60-second limits below.
  writeKnobs("FIXTURE_EXIT_AFTER_MS=0\n");
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(waitForLog("⏳ [DASHBOARD] 서버가 10분 안에 5번 종료되어 5분마다 다시 시도합니다"));
  ASSERT_TRUE(
      waitForLog("🔁 [DASHBOARD] 서버가 예기치 않게 종료되어 300초 후 다시 시작합니다 (6번째)"));
  const auto all = messages();
  std::vector<std::string> backOffs;
  for (const auto& m : all)
    if (m.starts_with("🔁 ") || m.starts_with("⏳ ")) backOffs.push_back(m);
  ASSERT_GE(backOffs.size(), 6u);
  const std::vector<std::string> expected{
      "🔁 [DASHBOARD] 서버가 예기치 않게 종료되어 1초 후 다시 시작합니다 (1번째)",
      "🔁 [DASHBOARD] 서버가 예기치 않게 종료되어 2초 후 다시 시작합니다 (2번째)",
      "🔁 [DASHBOARD] 서버가 예기치 않게 종료되어 4초 후 다시 시작합니다 (3번째)",
      "🔁 [DASHBOARD] 서버가 예기치 않게 종료되어 8초 후 다시 시작합니다 (4번째)",
      "⏳ [DASHBOARD] 서버가 10분 안에 5번 종료되어 5분마다 다시 시도합니다",
      "🔁 [DASHBOARD] 서버가 예기치 않게 종료되어 300초 후 다시 시작합니다 (6번째)"};
  // Retries go on while the test reads the log, so more entries may follow; the first six are
  // compared.
  EXPECT_EQ(std::vector<std::string>(backOffs.begin(), backOffs.begin() + 6), expected);
  // A stop cancels the pending retry for good.
  ASSERT_TRUE(supervisor.StopServer());
  const std::size_t lines = log.lines().size();
  // A retry that survived the stop would add lines during this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(log.lines().size(), lines);
  EXPECT_FALSE(supervisor.state().running);
}

TEST_F(SupervisorTest, AServerThatStopsTakingConnectionsIsRestarted) {
  // The process stays alive and merely stops accepting, so waiting for its exit would not notice;
  // the supervisor has to try the port itself. The 60 seconds in the message run on the fake time.
  writeKnobs("FIXTURE_HANG_AFTER_MS=1500\n");
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(waitForLog("listening on 127.0.0.1:5200"));
  const int pid = serverPid();
  ASSERT_TRUE(waitForLog("hanging: no longer accepting connections"));
  ASSERT_TRUE(waitForLog(
      "⚠️ [DASHBOARD] 서버가 60초 동안 응답하지 않아 다시 시작합니다"));
  ASSERT_TRUE(
      waitForLog("🔁 [DASHBOARD] 서버가 예기치 않게 종료되어 1초 후 다시 시작합니다 (1번째)"));
  EXPECT_TRUE(logHas("received terminated, shutting down"));  // asked politely first
  ASSERT_TRUE(eventually([&] { return serverPid() != 0 && serverPid() != pid; }));
  EXPECT_FALSE(isAlive(pid));
}

TEST_F(SupervisorTest, WithAutomaticRestartOffAServerThatEndsStaysStopped) {
  autoRestart = false;
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(waitForLog("listening on 127.0.0.1:5200"));
  ASSERT_EQ(::kill(serverPid(), SIGKILL), 0);
  ASSERT_TRUE(waitForLog("❌ [DASHBOARD] 서버 프로세스가 종료되었습니다: signal: killed"));
  // Leaves time for an unwanted restart to show up before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(supervisor.state().running);
  EXPECT_EQ(countLines(messages(), "🔁 "), 0);
}

TEST_F(SupervisorTest, APortHeldByAnotherUserIsNamedAndNothingIsBuilt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  const testing_support::ReachableCopy peer(test_locations::testPeer);
  std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  for (std::string& word : testing_support::withoutCloneSanitizerOptions())
    args.push_back(std::move(word));
  args.insert(args.end(), {peer.path().string(), "listen", "5200"});
  // setpriv replaces itself with the peer after changing the user, so the holder's PID is also the
  // PID of the listener, as the expected message requires.
  auto holder = testing_support::startPeer("setpriv", args);
  ASSERT_TRUE(supervisor.StartServer());
  waitUntilIdle();
  const std::string expected =
      "⚠️ [DASHBOARD] 포트 5200을 다른 프로그램이 사용 중입니다: nobody (" +
      fs::path(test_locations::testPeer).filename().string() + ", PID " +
      std::to_string(holder->pid()) + ")";
  EXPECT_TRUE(logHas(expected)) << ::testing::PrintToString(messages());
  EXPECT_EQ(countLines(messages(), "🔨 [DASHBOARD]"), 0);
  EXPECT_FALSE(supervisor.state().running);
  // The listener has to be gone before the next test, whose SetUp insists on a free port. The
  // checks above are non-fatal, so this is reached even when they fail.
  holder->killTree();
  (void)holder->wait();
}

}  // namespace
}  // namespace tollivan
