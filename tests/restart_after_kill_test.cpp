// The program ended while its server runs: asked to end, it takes its server with it; killed
// by force, it leaves the server behind, and the next start ends the leftover and runs anew.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <regex>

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
    port_ = std::stoi(match[1]);
    token_ = match[2];
  }
  ~ServedProgram() {
    if (!process_) return;
    ::kill(process_->pid(), SIGTERM);
    (void)process_->wait();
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
  int port_ = 0;
  std::string token_;
};

TEST(ProgramTermination, ATerminationRequestEndsTheServerToo) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  TempDir work, home;
  testing_support::copyBackendFixture(work.path());
  ServedProgram program(work.path(), home.path());
  ASSERT_TRUE(program.call("StartServer")["ok"]);
  ASSERT_TRUE(eventually([&] { return program.running(); }, std::chrono::seconds(90)));
  ASSERT_TRUE(eventually([] { return !platform::pidsListeningOnTcpPort(5200).empty(); }));
  const int server = platform::pidsListeningOnTcpPort(5200).front();

  EXPECT_TRUE(program.terminate());
  // Ended, and reaped by the program or (had it been orphaned) by this process.
  EXPECT_TRUE(eventually([&] { return !testing_support::isAlive(server); }));
  EXPECT_FALSE(platform::tcpConnects("127.0.0.1", 5200, std::chrono::milliseconds(200)));
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST(RestartAfterKill, TheLeftoverServerIsEndedAndANewOneStarts) {
  // Orphans of the killed program come to this process, so that their end can be seen.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  TempDir work, home;
  testing_support::copyBackendFixture(work.path());

  int leftover = 0;
  {
    ServedProgram first(work.path(), home.path());
    ASSERT_TRUE(first.call("StartServer")["ok"]);
    ASSERT_TRUE(eventually([&] { return first.running(); }, std::chrono::seconds(90)));
    ASSERT_TRUE(eventually([] { return !platform::pidsListeningOnTcpPort(5200).empty(); }));
    leftover = platform::pidsListeningOnTcpPort(5200).front();
    first.killByForce();
  }
  ASSERT_TRUE(platform::tcpConnects("127.0.0.1", 5200, std::chrono::milliseconds(500)))
      << "the server should outlive a program killed by force";

  ServedProgram second(work.path(), home.path());
  // The start-up's port cleanup ends the leftover; it is reaped here.
  EXPECT_TRUE(eventually([&] { return ::waitpid(leftover, nullptr, WNOHANG) == leftover; }));
  EXPECT_FALSE(second.running());
  ASSERT_TRUE(second.call("StartServer")["ok"]);
  ASSERT_TRUE(eventually([&] { return second.running(); }, std::chrono::seconds(90)));
  ASSERT_TRUE(eventually([] { return !platform::pidsListeningOnTcpPort(5200).empty(); }));
  EXPECT_NE(platform::pidsListeningOnTcpPort(5200).front(), leftover);
  EXPECT_TRUE(second.call("StopServer")["ok"]);
  EXPECT_TRUE(eventually(
      [] { return !platform::tcpConnects("127.0.0.1", 5200, std::chrono::milliseconds(200)); }));
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace
}  // namespace tollivan
