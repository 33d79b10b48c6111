// Load: eight page-like clients poll the bridge while the server writes 10,000 lines a second
// and is started and stopped twice. No call may fail or hang, memory stays flat, and every
// line the server wrote reaches the event stream exactly once and in order.
// TOLLIVAN_LOAD_SECONDS sets the length (10 s here; the benchmark runner uses 600).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "app/app.h"
#include "app/bindings.h"
#include "app/event_context.h"
#include "bridge/loopback_server.h"
#include "db_test_support.h"
#include "raw_connection.h"
#include "test_locations.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::DbTest;
using testing_support::eventually;

// The server writes to files and never waits for the program, so the program must keep up
// with it: the sanitizer builds, many times slower, are given a rate they can follow.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr const char* kLogRate = "2000";
#else
constexpr const char* kLogRate = "10000";
#endif

constexpr const char* kToken = "feedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedface";

// A figure of /proc/self/status in kB: "VmRSS" (all resident memory) or "RssAnon" (what the
// process allocated, without the pages of its program and libraries).
long statusKb(std::string_view field = "VmRSS") {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return 0;
}
long residentKb() {
  return statusKb();
}

class LoadTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    app = std::make_unique<App>(places());
    for (const auto& entry :
         fs::directory_iterator(fs::path(test_locations::fixturesDir) / "backend")) {
      fs::copy(entry.path(), fs::path("backend") / entry.path().filename(),
               fs::copy_options::recursive);
    }
    for (int i = 0; i < 60; ++i) {
      sql(
          fmt::format("INSERT INTO users (name, phone, role, grade, class_num, number) "
                      "VALUES ('{}', '010-0000-{:04}', 'student', 1, 1, {})",
                      seal(fmt::format("학생{}", i)), i, i));
    }
    registerOperations(*app, table);
    app->attach(std::make_shared<EventContext>(EventContext::Hooks{
                    .deliver = [this](const std::string& event) { events.publish(event); }}),
                fs::absolute("backend").string());
    auto bound = server.bind(0);
    ASSERT_TRUE(bound);
    port = *bound;
    serving = std::thread([this] { server.run(); });
    ::setenv("FIXTURE_LOG_RATE", kLogRate, 1);
  }
  void TearDown() override {
    ::unsetenv("FIXTURE_LOG_RATE");
    (void)app->supervisor().StopServer();
    app->shutdown();  // nothing reaches the event stream after this
    server.stop();
    if (serving.joinable()) serving.join();
    DbTest::TearDown();
  }

  // One call as the page makes it; false when it failed or did not answer.
  bool call(httplib::Client& client, const std::string& method) {
    const Json request{{"id", 1}, {"method", method}, {"args", Json::array()}};
    auto answer = client.Post("/bridge/call", {{"Authorization", std::string("Bearer ") + kToken}},
                              request.dump(), "application/json");
    if (!answer || answer->status != 200) return false;
    const Json body = Json::parse(answer->body, nullptr, false);
    return body.is_object() && body.value("ok", false);
  }
  bool running() { return app->supervisor().state().running; }

  std::unique_ptr<App> app;
  bridge::OperationTable table;
  bridge::EventStream events;
  bridge::LoopbackServer server{table, events, kToken};
  std::thread serving;
  int port = 0;
};

TEST_F(LoadTest, PollingClientsAndAFloodingServerLoseNothing) {
  const char* configured = std::getenv("TOLLIVAN_LOAD_SECONDS");
  const auto length = std::chrono::seconds(configured ? std::atoi(configured) : 10);
  const auto deadline = std::chrono::steady_clock::now() + length;

  // The page's event stream, read as the page reads it.
  // The "rate line" numbers are checked as they arrive: each run numbers from 1 without a
  // gap or a repeat. Keeping them all would grow the test's own memory over a long run.
  std::mutex seenMu;
  int runs = 0;
  long expected = 1;
  long total = 0;
  std::string firstFault;
  std::atomic<bool> listening{false};
  std::atomic<bool> stopListening{false};
  std::thread listener([&] {
    httplib::Client client("127.0.0.1", port);
    // The first build of the server can take a while without a line.
    client.set_read_timeout(std::chrono::seconds(120));
    std::string pending;
    client.Get(
        fmt::format("/bridge/events?token={}", kToken),
        [&](const httplib::Response&) {
          listening = true;
          return true;
        },
        [&](const char* data, size_t size) {
          pending.append(data, size);
          std::size_t end;
          while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.starts_with("data: ")) continue;
            // One event, or a burst of log lines as an array of them.
            Json parsed = Json::parse(line.substr(6), nullptr, false);
            if (!parsed.is_array()) parsed = Json::array({std::move(parsed)});
            for (const Json& event : parsed) {
              if (!event.is_object() || event.value("event", "") != "server-log") continue;
              const std::string text = event["data"][0];
              const std::size_t at = text.find("rate line ");
              if (at == std::string::npos) continue;
              const long n = std::stol(text.substr(at + 10));
              std::lock_guard lock(seenMu);
              if (n == 1) {
                runs++;
                expected = 1;
              }
              if (n != expected && firstFault.empty()) {
                firstFault = fmt::format("line {} arrived where {} was due", n, expected);
              }
              expected = n + 1;
              total++;
            }
          }
          return !stopListening;
        });
  });
  // Ends the listener however the test ends: a failed assertion must not leave it running.
  auto endListening = [&] {
    if (!listener.joinable()) return;
    stopListening = true;
    events.publish(R"({"event":"server-log","data":["wake"]})");
    listener.join();
  };
  struct OnExit {
    std::function<void()> run;
    ~OnExit() { run(); }
  } listenerGuard{endListening};
  ASSERT_TRUE(eventually([&] { return listening.load(); }));

  std::atomic<int> calls{0};
  std::atomic<int> failures{0};
  std::vector<std::future<void>> clients;
  for (int c = 0; c < 8; ++c) {
    clients.push_back(std::async(std::launch::async, [&] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(std::chrono::seconds(20));
      auto nextListing = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() < deadline) {
        for (const char* method : {"GetStatus", "CheckDependencies"}) {
          if (!call(client, method)) failures++;
          calls++;
        }
        if (std::chrono::steady_clock::now() >= nextListing) {
          if (!call(client, "GetDBUsers")) failures++;
          calls++;
          nextListing += std::chrono::seconds(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }));
  }

  // The resident size once the first minute is over (or, in a shorter run, its first half),
  // when the program has seen every kind of work, and then at each further minute.
  long rssAfterFirstMinute = 0;
  std::jthread sampler([&](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock hold(mu);
    auto sleepUntil = [&](auto when) {
      cv.wait_until(hold, stop, when, [] { return false; });
      return !stop.stop_requested();
    };
    const auto start = std::chrono::steady_clock::now();
    const auto first =
        std::min<std::chrono::steady_clock::duration>(std::chrono::minutes(1), length / 2);
    if (!sleepUntil(start + first)) return;
    rssAfterFirstMinute = residentKb();
    for (int minute = 2; sleepUntil(start + std::chrono::minutes(minute)); ++minute) {
      std::printf("load: RSS at minute %d: %ld kB\n", minute, residentKb());
      std::fflush(stdout);
    }
  });

  // The user starts and stops the server, twice unless TOLLIVAN_LOAD_RUNS says otherwise;
  // the runs share half of the time.
  const char* configuredRuns = std::getenv("TOLLIVAN_LOAD_RUNS");
  const int serverRuns = std::max(2, configuredRuns ? std::atoi(configuredRuns) : 2);
  long rssAfterFirstRun = 0;
  for (int run = 0; run < serverRuns; ++run) {
    ASSERT_TRUE(app->supervisor().StartServer());
    ASSERT_TRUE(eventually([&] { return running(); }, std::chrono::seconds(60)));
    std::this_thread::sleep_for(length / (2 * serverRuns));
    ASSERT_TRUE(app->supervisor().StopServer());
    ASSERT_TRUE(eventually([&] { return !running(); }));
    if (run == 0) rssAfterFirstRun = residentKb();
    std::printf("load: RSS after server run %d: %ld kB, of which allocated %ld kB\n", run + 1,
                residentKb(), statusKb("RssAnon"));
    std::fflush(stdout);
  }
  for (auto& client : clients) {
    ASSERT_EQ(client.wait_for(length + std::chrono::seconds(30)), std::future_status::ready)
        << "a client hangs";
  }
  const long rssAtEnd = residentKb();
  sampler.request_stop();
  sampler.join();
  // Every line has reached the stream once the server has ended; give the stream a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  endListening();

  EXPECT_EQ(failures.load(), 0) << "of " << calls.load() << " calls";
  // Every client went round several times, also in the slow sanitizer builds.
  EXPECT_GE(calls.load(), 8 * 2 * 3);
  std::lock_guard lock(seenMu);
  EXPECT_EQ(firstFault, "");
  EXPECT_EQ(runs, serverRuns);
  EXPECT_GT(total, std::atol(kLogRate) * (length.count() / 4));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers keep freed memory in quarantine or shadow: the resident size says nothing.
#else
  // Memory flat: the second run leaves the process no bigger than the first did, within
  // what the allocator keeps.
  EXPECT_LT(rssAtEnd - rssAfterFirstRun, 16 * 1024)
      << rssAfterFirstRun << " kB then " << rssAtEnd << " kB";
#endif
  RecordProperty("calls", calls.load());
  RecordProperty("lines", static_cast<int>(total));
  std::printf(
      "load: %d calls, %ld lines in %d runs, RSS after the first run %ld kB; "
      "RSS after the first minute %ld kB -> %ld kB\n",
      calls.load(), total, runs, rssAfterFirstRun, rssAfterFirstMinute, rssAtEnd);
}

// Floods of the loopback server by a local program without the token, and by one with it:
// big bodies and connections that never finish their headers. The server must answer the
// page's call after each; its resident memory before and after is printed for the
// benchmark runner, not judged here.
TEST(LoadFloodTest, TheServerAnswersAfterFloods) {
  bridge::OperationTable table;
  table.bind("GetAppVersion", std::function<std::string()>([] { return std::string("v1.0.14"); }));
  bridge::EventStream events;
  bridge::LoopbackServer server{table, events, kToken};
  auto bound = server.bind(0);
  ASSERT_TRUE(bound);
  const int port = *bound;
  std::thread serving([&] { server.run(); });
  auto answers = [&] {
    httplib::Client client("127.0.0.1", port);
    const Json request{{"id", 1}, {"method", "GetAppVersion"}, {"args", Json::array()}};
    auto answer = client.Post("/bridge/call", {{"Authorization", std::string("Bearer ") + kToken}},
                              request.dump(), "application/json");
    return answer && answer->status == 200 &&
           Json::parse(answer->body, nullptr, false).value("result", "") == "v1.0.14";
  };
  ASSERT_TRUE(eventually(answers));
  auto head = [&](const std::string& token, std::size_t length) {
    return fmt::format(
        "POST /bridge/call HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n"
        "Content-Length: {}\r\n\r\n",
        port, token, length);
  };

  const long before = residentKb();
  std::size_t accepted = 0;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& [token, size] : {std::pair{std::string(64, 'f'), std::size_t{5'000'000}},
                                      std::pair{std::string(kToken), std::size_t{50'000'000}}}) {
      testing_support::RawConnection sender(port);
      ASSERT_TRUE(sender.send(head(token, size)));
      accepted += sender.flood(size).accepted;
    }
  }
  EXPECT_TRUE(answers());
  const long afterBodies = residentKb();

  for (int round = 0; round < kRounds / 4; ++round) {
    std::vector<std::unique_ptr<testing_support::RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
      slow.push_back(std::make_unique<testing_support::RawConnection>(port));
      ASSERT_TRUE(slow.back()->send(fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}", port)));
    }
    EXPECT_TRUE(answers());
  }
  const long afterSlow = residentKb();
  server.stop();
  serving.join();

  std::printf("flood: %d x (5 MB + 50 MB) bodies, %zu kB accepted, RSS %ld kB -> %ld kB\n", kRounds,
              accepted / 1024, before, afterBodies);
  std::printf("flood: %d x 40 slow connections, RSS %ld kB -> %ld kB\n", kRounds / 4, afterBodies,
              afterSlow);
}

}  // namespace
}  // namespace tollivan
