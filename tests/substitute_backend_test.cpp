// The substitute backend the supervisor and probe tests run: built with the real go
// toolchain the way the program builds the real backend, then started and asked.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "server/toolchain.h"
#include "test_support.h"

namespace tollivan::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTierPath = "/api/internal/ai-tier";

// The caller's environment with `extra` ("KEY=VALUE") laid over it. Knobs the caller may
// have in its own environment are dropped, since the environment wins over the
// settings file and would steer the server behind the test's back.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (const std::string& entry : currentEnvironment()) {
    const std::string prefix = entry.substr(0, entry.find('=') + 1);
    const bool replaced =
        std::ranges::any_of(extra, [&](const std::string& e) { return e.starts_with(prefix); });
    if (!replaced && !prefix.starts_with("FIXTURE_")) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Drains one pipe on a thread of its own, so the child never blocks on a full pipe, and
// lets the test wait for text to arrive.
class Drain {
 public:
  explicit Drain(Pipe* pipe) : thread_([this, pipe] { run(pipe); }) {}

  // True once `needle` has arrived; false if the stream ended or the deadline passed first.
  bool waitFor(std::string_view needle, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] {
      return text_.find(needle) != std::string::npos || ended_;
    }) && text_.find(needle) != std::string::npos;
  }
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  void run(Pipe* pipe) {
    char buffer[16384];
    for (;;) {
      Result<std::size_t> n = pipe->read(buffer, sizeof buffer);
      std::lock_guard lock(mutex_);
      if (!n || *n == 0) {
        ended_ = true;
        changed_.notify_all();
        return;
      }
      text_.append(buffer, *n);
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
  std::jthread thread_;  // last, so that it starts after the members it uses exist
};

// A started server with both streams drained. Destruction ends its whole tree first, so
// an assertion that returns early leaves nothing running and the drains reach their end.
class RunningServer {
 public:
  explicit RunningServer(std::unique_ptr<Process> process)
      : process_(std::move(process)), out_(process_->out()), err_(process_->err()) {}
  ~RunningServer() {
    if (!stopped_) (void)stop();
  }

  Status stop() {
    stopped_ = true;
    process_->killTree();
    return process_->wait();
  }
  Drain& out() { return out_; }
  Drain& err() { return err_; }

 private:
  std::unique_ptr<Process> process_;
  Drain out_;
  Drain err_;
  bool stopped_ = false;
};

std::optional<httplib::Response> askTier() {
  httplib::Client client("127.0.0.1", 5200);
  client.set_connection_timeout(0, 200'000);
  client.set_read_timeout(2);
  httplib::Result answer = client.Get(kTierPath);
  if (!answer) return std::nullopt;
  return answer.value();
}

class SubstituteBackend : public testing::Test {
 protected:
  // Copies the tree out of the repository and builds it there, as the program does.
  void SetUp() override {
    tree_ = testing_support::copyBackendFixture(dir_.path());
    server_ = dir_.path() / "bin" / "api-server";

    // The Go the program would pick: the tree asks for a newer one than Debian's own.
    const GoChoice choice = chooseGoToolchain(tree_.string());
    ASSERT_TRUE(choice.go) << goTooOldMessage(choice);
    // Off: the tree must build from the standard library alone, with the Go installed.
    std::vector<std::string> extra = {"GOPROXY=off", "GOTOOLCHAIN=local"};
    // One cache for every run keeps the build to a link after the first.
    if (std::getenv("GOCACHE") == nullptr) {
      extra.push_back("GOCACHE=" + (fs::temp_directory_path() / "tollivan-test-gocache").string());
    }
    std::string output;
    const Status built =
        runAndCollect({.program = *choice.go,
                       .args = {"build", "-o", server_.string(), "./cmd/api-server/"},
                       .workingDir = tree_.string(),
                       .env = environmentWith(extra)},
                      output);
    ASSERT_TRUE(built) << built.error().text() << "\n" << output;
  }

  void writeSettings(std::string_view lines) {
    std::ofstream(tree_ / "tollivan-fixture.env") << lines;
  }

  ProcessSpec serverSpec(std::vector<std::string> extraEnv = {}) const {
    extraEnv.push_back("TOLLIVAN_VERSION=9.8.7-test");
    return {.program = server_.string(),
            .args = {},
            .workingDir = tree_.string(),
            .env = environmentWith(extraEnv)};
  }

  testing_support::TempDir dir_;
  fs::path tree_;
  fs::path server_;
};

TEST_F(SubstituteBackend, AnswersTheSteeredTierAndWritesItsAwkwardLines) {
  // A stranger on the port would answer for the server under test.
  ASSERT_FALSE(askTier()) << "something already answers on port 5200";
  // The file, not the environment: supervisors start the server with an environment of
  // their own, so that is how their tests steer it.
  writeSettings("# steered by the test\nFIXTURE_TIER=pro\nFIXTURE_AWKWARD_OUTPUT=1\n");

  Result<std::unique_ptr<Process>> started = Process::start(serverSpec());
  ASSERT_TRUE(started) << started.error().text();
  RunningServer server(std::move(*started));

  std::optional<httplib::Response> answer;
  const Clock::time_point deadline = Clock::now() + 30s;
  while (!(answer = askTier())) {
    ASSERT_FALSE(server.out().ended()) << "the server ended:\n"
                                       << server.out().text() << server.err().text();
    ASSERT_LT(Clock::now(), deadline) << "no answer on port 5200:\n"
                                      << server.out().text() << server.err().text();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(nlohmann::json::parse(answer->body, nullptr, false),
            nlohmann::json({{"ai_tier", "pro"}}))
      << answer->body;

  std::string longLine = "long line: ";
  for (int i = 0; i < 1700; ++i) longLine += "가";
  longLine += " end\n";
  const Clock::time_point outputDeadline = Clock::now() + 10s;
  for (const auto& [drain, line] : {
           std::pair{&server.out(), std::string("api-server starting: version=9.8.7-test")},
           std::pair{&server.out(), std::string("\ncrlf line\r\n\n")},
           std::pair{&server.out(), std::string("\nlistening on 127.0.0.1:5200\n")},
           std::pair{&server.err(), "\n" + longLine},
       }) {
    EXPECT_TRUE(drain->waitFor(line, outputDeadline)) << line << "\nnot in:\n" << drain->text();
  }

  const Status ended = server.stop();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text(), "signal: killed");
}

TEST_F(SubstituteBackend, EndsByItselfWithAnUnterminatedLastLine) {
  // The environment beats the file.
  writeSettings("FIXTURE_EXIT_STATUS=4\n");
  ProcessSpec command =
      serverSpec({"FIXTURE_LISTEN=0", "FIXTURE_EXIT_AFTER_MS=0", "FIXTURE_EXIT_STATUS=3"});
  command.output = OutputMode::Merged;

  std::string output;
  const Status ended = runAndCollect(command, output);
  ASSERT_FALSE(ended) << output;
  EXPECT_NE(ended.error().text().find("exit status 3"), std::string::npos) << ended.error().text();
  EXPECT_TRUE(output.ends_with("\napi-server exiting with status 3")) << output;
  // Unasked, it writes what a real server would, not the lines meant for log readers' tests.
  for (const char* awkward : {"crlf line", "long line: ", "경고: "})
    EXPECT_EQ(output.find(awkward), std::string::npos) << awkward << " in:\n" << output;
}

}  // namespace
}  // namespace tollivan::platform
