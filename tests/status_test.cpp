#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "server/port_probe.h"
#include "server/status.h"

namespace tollivan {
namespace {

using namespace std::chrono_literals;

// A TCP socket on 127.0.0.1 that never accepts by itself: connections wait in its queue,
// so a test can count afterwards how many arrived. Without listening it only keeps its
// port taken, and connections to it are refused.
class RawSocket {
 public:
  RawSocket(int port, bool listening) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    // httplib servers bind with SO_REUSEPORT alone; the connections they leave in TIME_WAIT
    // on 5200 block a later bind unless it asks for the same.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             (!listening || ::listen(fd_, 64) == 0);
  }
  ~RawSocket() { ::close(fd_); }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool bound() const { return bound_; }
  std::string port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    return std::to_string(ntohs(addr.sin_port));
  }
  // Takes every queued connection and says how many there were.
  int drainConnections() {
    int count = 0;
    for (int conn; (conn = ::accept(fd_, nullptr, nullptr)) >= 0; ++count) ::close(conn);
    return count;
  }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(Port, CheckPortSeesAListenerAndNothingElse) {
  RawSocket listener(0, /*listening=*/true);
  ASSERT_TRUE(listener.bound());
  EXPECT_TRUE(checkPort(listener.port()));
  EXPECT_EQ(listener.drainConnections(), 1);

  RawSocket closed(0, /*listening=*/false);
  ASSERT_TRUE(closed.bound());
  EXPECT_FALSE(checkPort(closed.port()));

  EXPECT_FALSE(checkPort("not a port"));
  EXPECT_FALSE(checkPort("70000"));
}

TEST(Port, WaitForPortClearedReturnsAtOnceWhenNothingListens) {
  RawSocket holder(5200, /*listening=*/false);  // keeps 5200 refused for the test
  ASSERT_TRUE(holder.bound());
  waitForPortCleared();
  EXPECT_FALSE(checkPort("5200"));
}

TEST(Port, WaitForPortClearedGivesUpAfterTwentyAttempts) {
  RawSocket listener(5200, /*listening=*/true);
  ASSERT_TRUE(listener.bound());
  waitForPortCleared();
  EXPECT_EQ(listener.drainConnections(), 20);
}

// Probes of a server that has run for `uptime`.
server::Probes runningFor(std::chrono::seconds uptime) {
  const WallTime start = std::chrono::system_clock::now() - uptime;
  return server::Probes(
      [start] { return server::ServerState{.running = true, .startTime = start}; });
}

TEST(Status, NotRunningAsksTheBackendNothing) {
  RawSocket listener(5200, /*listening=*/true);
  ASSERT_TRUE(listener.bound());
  server::Probes app([] { return server::ServerState{}; });
  const server::ServerStatus status = app.GetStatus();
  EXPECT_FALSE(status.IsRunning);
  EXPECT_EQ(status.Uptime, "");
  EXPECT_EQ(status.AiTier, "free");
  EXPECT_EQ(listener.drainConnections(), 0);
}

// A stand-in for the backend's AI-tier endpoint on 127.0.0.1:5200. Each test sets the
// answer; a held answer waits until the test ends (or 3 s) so that teardown never hangs.
class StatusWithBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/api/internal/ai-tier", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++requests_;
      if (hold_) released_.wait_for(lock, 3s, [this] { return release_; });
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    // Both options, so that sockets of an earlier server on 5200 still in TIME_WAIT
    // (whichever options they were bound with) do not block this bind.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    });
    ASSERT_TRUE(server_.bind_to_port("127.0.0.1", 5200));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  void answer(int status, std::string body, bool hold = false) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    hold_ = hold;
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  int status_ = 200;
  std::string body_;
  bool hold_ = false;
  bool release_ = false;
  int requests_ = 0;
};

TEST_F(StatusWithBackend, RunningServerReportsItsTierAndUptime) {
  struct Case {
    int status;
    std::string body;
    const char* tier;
  };
  const Case cases[] = {
      {200, R"({"ai_tier":"pro"})", "pro"},
      {500, R"({"ai_tier":"school","error":"db down"})", "school"},
      {200, R"({"ai_tier":""})", "free"},
      {200, R"({"ai_tier":42})", "free"},
      {200, R"({"tier":"pro"})", "free"},
      {200, R"(["pro"])", "free"},
      {200, "<html>not json</html>", "free"},
      {404, "", "free"},
      // Past 1 MiB the reading stops: whatever else holds the port may send without end.
      {200, R"({"ai_tier":"pro","pad":")" + std::string(1024 * 1024, 'x') + R"("})", "free"},
  };
  server::Probes app = runningFor(65s);
  for (const auto& c : cases) {
    answer(c.status, c.body);
    const server::ServerStatus status = app.GetStatus();
    EXPECT_TRUE(status.IsRunning);
    EXPECT_EQ(status.Uptime, "1m5s");
    EXPECT_EQ(status.AiTier, c.tier) << c.status << " " << c.body.substr(0, 40);
  }
  EXPECT_EQ(requests(), static_cast<int>(std::size(cases)));
}

TEST_F(StatusWithBackend, StalledAnswerFallsBackToFreeWithinTheLimit) {
  answer(200, R"({"ai_tier":"pro"})", /*hold=*/true);
  server::Probes app = runningFor(3600s);
  const auto begin = std::chrono::steady_clock::now();
  const server::ServerStatus status = app.GetStatus();
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  EXPECT_TRUE(status.IsRunning);
  EXPECT_EQ(status.Uptime, "1h0m0s");
  EXPECT_EQ(status.AiTier, "free");
  EXPECT_LT(elapsed, 2800ms);
  EXPECT_EQ(requests(), 1);
}

}  // namespace
}  // namespace tollivan
