// The program ends while its server runs, asked to or by force: the server runs on, and the
// next run in the same place takes it up again. A second --serve run leaves the first alone.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "bridge/json.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "served_program.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::OutputCollector;
using testing_support::ServedProgram;
using testing_support::TempDir;

// "1h2m3s", "4m5s", "6s" in seconds.
long uptimeSeconds(const std::string& text) {
  long total = 0;
  long number = 0;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      number = number * 10 + (c - '0');
    } else {
      total += number * (c == 'h' ? 3600 : c == 'm' ? 60 : 1);
      number = 0;
    }
  }
  return total;
}

bool anyLineStartsWith(const Json& logs, const std::string& prefix) {
  for (const auto& line : logs) {
    const std::string text = line.get<std::string>();
    if (text.size() > 9 && text.compare(9, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// Ends the first program with `signal` while its server writes, and checks that the server
// ran on and that a second program in the same place takes it up and stops it.
void serverOutlivesTheProgram(int signal) {
  // Orphans of the ended program come to this process, so that their end can be seen.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  TempDir work, home;
  const fs::path backend = testing_support::copyBackendFixture(work.path());
  std::ofstream(backend / "tollivan-fixture.env") << "FIXTURE_LOG_RATE=20\n";

  int server = 0;
  long uptimeBefore = 0;
  {
    ServedProgram first(work.path(), home.path());
    ASSERT_TRUE(first.call("StartServer")["ok"]);
    ASSERT_TRUE(eventually([&] { return first.running(); }, std::chrono::seconds(90)));
    // Read once: a second reading may already find the port free.
    std::vector<int> listeners;
    ASSERT_TRUE(eventually([&] {
      listeners = platform::pidsListeningOnTcpPort(5200);
      return !listeners.empty();
    }));
    server = listeners.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    uptimeBefore = uptimeSeconds(first.call("GetStatus")["result"]["uptime"]);
    if (signal == SIGTERM) {
      EXPECT_TRUE(first.terminate());
    } else {
      first.killByForce();
    }
  }
  // Nobody watches it now: it keeps answering and writing.
  const fs::path output = home.path() / ".local/state/tollivan/server-stdout.log";
  const auto size = fs::file_size(output);
  ASSERT_TRUE(platform::tcpConnects("127.0.0.1", 5200, std::chrono::milliseconds(500)));
  ASSERT_TRUE(eventually([&] { return fs::file_size(output) > size + 200; }));
  ASSERT_TRUE(testing_support::isAlive(server));

  ServedProgram second(work.path(), home.path());
  ASSERT_TRUE(eventually([&] { return second.running(); }));
  EXPECT_TRUE(testing_support::isAlive(server));
  const Json status = second.call("GetStatus")["result"];
  EXPECT_GE(uptimeSeconds(status["uptime"]), uptimeBefore + 1) << status.dump();
  // Lines written while no program ran are in the log.
  const Json logs = second.call("GetLogs")["result"];
  EXPECT_TRUE(anyLineStartsWith(logs, "rate line ")) << logs.dump();
  EXPECT_TRUE(anyLineStartsWith(logs, "🔗 [DASHBOARD] 실행 중인 서버에 다시 연결했습니다 (PID: " +
                                          std::to_string(server) + ")"));

  // The stop asks politely first and ends the whole tree.
  ASSERT_TRUE(second.call("StopServer")["ok"]);
  EXPECT_TRUE(eventually([&] { return !testing_support::isAlive(server); }));
  EXPECT_FALSE(platform::tcpConnects("127.0.0.1", 5200, std::chrono::milliseconds(200)));
  EXPECT_TRUE(eventually([&] {
    return anyLineStartsWith(second.call("GetLogs")["result"],
                             "received terminated, shutting down");
  }));
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST(ProgramTermination, ATerminationRequestLeavesTheServerForTheNextRun) {
  serverOutlivesTheProgram(SIGTERM);
}

TEST(ProgramTermination, AKilledProgramLeavesTheServerForTheNextRun) {
  serverOutlivesTheProgram(SIGKILL);
}

TEST(ProgramTermination, ASecondServeRunShowsTheFirstAndLeavesItsServerAlone) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  TempDir work, home;
  testing_support::copyBackendFixture(work.path());
  ServedProgram first(work.path(), home.path());
  ASSERT_TRUE(first.call("StartServer")["ok"]);
  ASSERT_TRUE(eventually([&] { return first.running(); }, std::chrono::seconds(90)));
  ASSERT_TRUE(eventually([] { return !platform::pidsListeningOnTcpPort(5200).empty(); }));
  const int server = platform::pidsListeningOnTcpPort(5200).front();

  ServedProgram second(work.path(), home.path());
  EXPECT_TRUE(second.ended());
  EXPECT_NE(second.printed().find("already running"), std::string::npos) << second.printed();
  // The address printed is the first one's: calls through it reach the running program.
  EXPECT_TRUE(second.running());
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(testing_support::isAlive(server));
  EXPECT_TRUE(first.call("StopServer")["ok"]);
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace
}  // namespace tollivan
