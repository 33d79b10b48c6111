/*
 * Exercises the dashboard log through its public calls: stamps, the line limit, batches, order and
 * parallel writers. Most tests pass in a clock of their own, so whole lines can be compared; those
 * on the system clock look only at what follows the stamp. Listened records what the listener
 * receives, which lets a test set the delivered lines against the stored ones.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "server/dashboard_log.h"

namespace tollivan {
namespace {

using server::DashboardLog;

// The lines a log hands to its listener, in order.
struct Listened {
  // The log calls its listener without holding its own lock, so parallel writers can arrive here
  // together.
  std::mutex mu;
  std::vector<std::string> lines;
  int batches = 0;
  DashboardLog::Listener listener() {
    // Captures `this`, so a Listened has to outlive the log; the tests declare it first for that
    // reason.
    return [this](std::span<const std::string_view> batch) {
      std::lock_guard lock(mu);
      // The views end with the call, so the text is copied into strings.
      lines.insert(lines.end(), batch.begin(), batch.end());
      ++batches;
    };
  }
};

WallTime localTime(int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 15;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out daylight saving itself; a wrong fixed value could move the hour. mktime
  // reads the fields as local time, so the expected stamps hold in any time zone.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(DashboardLog, StampsEachLineWithLocalTime) {
  DashboardLog app([] { return localTime(9, 5, 7); });
  app.emit("🚀 [DASHBOARD] hello");
  EXPECT_EQ(app.lines(), std::vector<std::string>{"09:05:07 🚀 [DASHBOARD] hello"});
}

TEST(DashboardLog, KeepsTheNewestThousandLines) {
  DashboardLog app;
  for (int i = 0; i < 1001; ++i) app.emit("line " + std::to_string(i));
  auto logs = app.lines();
  ASSERT_EQ(logs.size(), 1000u);
  EXPECT_TRUE(logs.front().ends_with(" line 1"));
  EXPECT_TRUE(logs.back().ends_with(" line 1000"));
}

TEST(DashboardLog, GetLogsReturnsACopyAndClearEmpties) {
  DashboardLog app;
  app.emit("a");
  auto copy = app.lines();
  copy.push_back("changed");
  EXPECT_EQ(app.lines().size(), 1u);
  app.clear();
  EXPECT_TRUE(app.lines().empty());
  app.clear();
  EXPECT_TRUE(app.lines().empty());
}

TEST(DashboardLog, LastLinesJoinsTheNewestOnes) {
  DashboardLog app([] { return localTime(8, 0, 0); });
  EXPECT_EQ(app.lastLines(3), "");
  for (const char* line : {"a", "b", "c"}) app.emit(line);
  EXPECT_EQ(app.lastLines(2), "08:00:00 b\n08:00:00 c");
  // Asking for more than is stored gives everything: the start index stays at 0 and does not wrap
  // below it.
  EXPECT_EQ(app.lastLines(10), "08:00:00 a\n08:00:00 b\n08:00:00 c");
}

TEST(DashboardLog, MessageWithLineBreaksIsOneLineAndOneEvent) {
  Listened listened;
  DashboardLog app([] { return localTime(10, 0, 0); }, listened.listener());
  app.emit("❌ [DASHBOARD] 빌드 실패: exit status 1\nmain.go:3: syntax error\r\nmore");
  auto logs = app.lines();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0],
            "10:00:00 ❌ [DASHBOARD] 빌드 실패: exit status 1\nmain.go:3: syntax error\r\nmore");
  EXPECT_EQ(listened.lines, logs);
}

TEST(DashboardLog, LinesAroundMidnightKeepTheirOrder) {
  // The second time is the following midnight, one second after the first. Its stamp sorts lower
  // as text, but lines stay in the order written.
  std::vector<WallTime> times{localTime(23, 59, 59), localTime(0, 0, 0) + std::chrono::hours(24)};
  std::size_t next = 0;
  // Holds one time per emit; a second clock read within one emit would run past the vector.
  DashboardLog app([&] { return times[next++]; });
  app.emit("before");
  app.emit("after");
  EXPECT_EQ(app.lines(), (std::vector<std::string>{"23:59:59 before", "00:00:00 after"}));
}

TEST(DashboardLog, ABatchKeepsItsOrderAndTheLimitUnderOneStamp) {
  Listened listened;
  int clockReads = 0;
  DashboardLog app(
      [&] {
        ++clockReads;
        // Each read moves the clock by a second, so a batch that read it more than once would show
        // differing stamps.
        return localTime(9, 0, clockReads);
      },
      listened.listener());
  app.emit("before");
  std::vector<std::string> texts;
  for (int i = 0; i < 1500; ++i) texts.push_back("line " + std::to_string(i));
  const std::vector<std::string_view> messages(texts.begin(), texts.end());
  app.emitLines("[STDERR] ", messages);

  std::vector<std::string> expected{"09:00:01 before"};
  for (const auto& text : texts) expected.push_back("09:00:02 [STDERR] " + text);
  // The listener gets all 1501 lines, including those of the batch that are too old to be stored.
  EXPECT_EQ(listened.lines, expected);
  EXPECT_EQ(listened.batches, 2);
  EXPECT_EQ(clockReads, 2);
  // The log keeps the newest thousand, the earlier line pushed out with the batch's oldest.
  const std::vector<std::string> kept(expected.end() - 1000, expected.end());
  EXPECT_EQ(app.lines(), kept);
  // An empty batch returns before the listener is called, so the count stays at 2.
  app.emitLines("", {});
  EXPECT_EQ(listened.batches, 2);
}

TEST(DashboardLog, ManyWritersLoseNoLine) {
  Listened listened;
  DashboardLog app(systemWallClock(), listened.listener());
  constexpr int kThreads = 8;
  constexpr int kPerThread = 100;  // 800 lines: all fit in the log
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&app, t] {
      for (int i = 0; i < kPerThread; ++i) app.emit(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();

  auto logs = app.lines();
  ASSERT_EQ(logs.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::set<std::string> unique;
  // Nine characters is the length of "HH:MM:SS ", which leaves the "thread:number" text. As many
  // different texts as lines means none was stored twice in place of another.
  for (const auto& line : logs) unique.insert(line.substr(9));
  EXPECT_EQ(unique.size(), logs.size());
  ASSERT_EQ(listened.lines.size(), logs.size());
  // Each writer's lines arrive in the order it wrote them.
  std::vector<int> lastSeen(kThreads, -1);
  for (const auto& line : listened.lines) {
    const std::string text = line.substr(9);
    const int t = std::stoi(text.substr(0, text.find(':')));
    const int i = std::stoi(text.substr(text.find(':') + 1));
    // Counting starts from -1, so each writer's first line must be 0. Only the order within one
    // writer is tested, as lines of different threads may mix freely.
    EXPECT_EQ(i, lastSeen[t] + 1);
    lastSeen[t] = i;
  }
}

}  // namespace
}  // namespace tollivan
