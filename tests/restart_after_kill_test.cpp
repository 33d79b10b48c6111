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

#include "bridge/json.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::OutputCollector;
using testing_support::TempDir;

// One run of the program in --serve mode, reached through its own bridge.
class ServedProgram {
 public:
  ServedProgram(const fs::path& work, const fs::path& home) {
    platform::ProcessSpec command;
    command.program = TOLLIVAN_PROGRAM;
    command.args = {"--serve", "--port", "0"};
    command.workingDir = work.string();
    std::vector<std::string> env = platform::currentEnvironment();
    std::erase_if(env, [](const std::string& e) {
      return e.starts_with("HOME=") || e.starts_with("XDG_") ||
             e.starts_with("DBUS_SESSION_BUS_ADDRESS=");
    });
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_RUNTIME_DIR=" + work.string());
    env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    command.env = env;
    auto started = platform::Process::start(command);
    if (!started) throw std::runtime_error(started.error().text());
    process_ = std::move(*started);
    out_ = std::make_unique<OutputCollector>(process_->out());
    err_ = std::make_unique<OutputCollector>(process_->err());
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
    // The match points into `printed`, which must outlive it.
    std::string printed;
    std::smatch match;
    eventually([&] {
      printed = out_->text();
      return std::regex_search(printed, match, address);
    });
    if (match.empty()) throw std::runtime_error("no address: " + out_->text() + err_->text());
    printed_ = printed;
    port_ = std::stoi(match[1]);
    token_ = match[2];
  }
  ~ServedProgram() {
    if (!process_) return;
    ::kill(process_->pid(), SIGTERM);
    (void)process_->wait();
  }

  // What the program printed before its address was read.
  const std::string& printed() const { return printed_; }
  // Waits for the end of a program that ends by itself; true when its status was 0.
  bool ended() {
    const bool clean = static_cast<bool>(process_->wait());
    dropProcess();
    return clean;
  }

  Json call(const std::string& method) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(30));
    const Json request{{"id", 1}, {"method", method}, {"args", Json::array()}};
    auto answer = client.Post("/bridge/call", {{"Authorization", "Bearer " + token_}},
                              request.dump(), "application/json");
    if (!answer) return Json{{"ok", false}, {"error", "no answer"}};
    return Json::parse(answer->body);
  }
  bool running() {
    const Json status = call("GetStatus");
    return status.value("ok", false) && status["result"].value("isRunning", false);
  }
  // Asks the program to end, as a logout or `kill` does; true when it ended with status 0.
  bool terminate() {
    ::kill(process_->pid(), SIGTERM);
    const bool clean = static_cast<bool>(process_->wait());
    dropProcess();
    return clean;
  }
  // Ends the program alone, by force: its server, in a process group of its own, stays.
  void killByForce() {
    ::kill(process_->pid(), SIGKILL);
    (void)process_->wait();
    dropProcess();
  }

 private:
  // The readers finish with the pipes' end before the pipes themselves go.
  void dropProcess() {
    out_.reset();
    err_.reset();
    process_.reset();
  }

  std::unique_ptr<platform::Process> process_;
  std::unique_ptr<OutputCollector> out_, err_;
  std::string printed_;
  int port_ = 0;
  std::string token_;
};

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
    ASSERT_TRUE(eventually([] { return !platform::pidsListeningOnTcpPort(5200).empty(); }));
    server = platform::pidsListeningOnTcpPort(5200).front();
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
