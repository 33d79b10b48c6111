#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "app/app.h"
#include "recording_context.h"

namespace tollivan {
namespace {

using testing_support::RecordingContext;

WallTime localTime(int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 15;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(DashboardLog, StampsEachLineWithLocalTime) {
  App app([] { return localTime(9, 5, 7); });
  app.emitLog("🚀 [DASHBOARD] hello");
  EXPECT_EQ(app.GetLogs(), std::vector<std::string>{"09:05:07 🚀 [DASHBOARD] hello"});
}

TEST(DashboardLog, KeepsTheNewestThousandLines) {
  App app;
  for (int i = 0; i < 1001; ++i) app.emitLog("line " + std::to_string(i));
  auto logs = app.GetLogs();
  ASSERT_EQ(logs.size(), 1000u);
  EXPECT_TRUE(logs.front().ends_with(" line 1"));
  EXPECT_TRUE(logs.back().ends_with(" line 1000"));
}

TEST(DashboardLog, GetLogsReturnsACopyAndClearEmpties) {
  App app;
  app.emitLog("a");
  auto copy = app.GetLogs();
  copy.push_back("changed");
  EXPECT_EQ(app.GetLogs().size(), 1u);
  app.ClearLogs();
  EXPECT_TRUE(app.GetLogs().empty());
  app.ClearLogs();
  EXPECT_TRUE(app.GetLogs().empty());
}

TEST(DashboardLog, SendsNoEventBeforeTheContextIsSet) {
  App app;
  app.emitLog("early");
  auto context = std::make_shared<RecordingContext>();
  app.setContext(context);
  app.emitLog("late");
  EXPECT_EQ(app.GetLogs().size(), 2u);
  ASSERT_EQ(context->events().size(), 1u);
  EXPECT_EQ(context->events()[0].first, "server-log");
  ASSERT_EQ(context->events()[0].second.size(), 1u);
  EXPECT_TRUE(context->events()[0].second[0].ends_with(" late"));
}

TEST(DashboardLog, MessageWithLineBreaksIsOneLineAndOneEvent) {
  App app([] { return localTime(10, 0, 0); });
  auto context = std::make_shared<RecordingContext>();
  app.setContext(context);
  app.emitLog("❌ [DASHBOARD] 빌드 실패: exit status 1\nmain.go:3: syntax error\r\nmore");
  auto logs = app.GetLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0],
            "10:00:00 ❌ [DASHBOARD] 빌드 실패: exit status 1\nmain.go:3: syntax error\r\nmore");
  ASSERT_EQ(context->events().size(), 1u);
  EXPECT_EQ(context->events()[0].second[0], logs[0]);
}

TEST(DashboardLog, LinesAroundMidnightKeepTheirOrder) {
  std::vector<WallTime> times{localTime(23, 59, 59), localTime(0, 0, 0) + std::chrono::hours(24)};
  std::size_t next = 0;
  App app([&] { return times[next++]; });
  app.emitLog("before");
  app.emitLog("after");
  EXPECT_EQ(app.GetLogs(), (std::vector<std::string>{"23:59:59 before", "00:00:00 after"}));
}

TEST(DashboardLog, ManyWritersLoseNoLine) {
  App app;
  auto context = std::make_shared<RecordingContext>();
  app.setContext(context);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 100;  // 800 lines: all fit in the log
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&app, t] {
      for (int i = 0; i < kPerThread; ++i) app.emitLog(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();

  auto logs = app.GetLogs();
  ASSERT_EQ(logs.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::set<std::string> unique;
  for (const auto& line : logs) unique.insert(line.substr(9));
  EXPECT_EQ(unique.size(), logs.size());
  ASSERT_EQ(context->events().size(), logs.size());
  // Each writer's lines arrive in the order it wrote them.
  std::vector<int> lastSeen(kThreads, -1);
  for (const auto& [event, args] : context->events()) {
    const std::string text = args[0].substr(9);
    const int t = std::stoi(text.substr(0, text.find(':')));
    const int i = std::stoi(text.substr(text.find(':') + 1));
    EXPECT_EQ(i, lastSeen[t] + 1);
    lastSeen[t] = i;
  }
}

}  // namespace
}  // namespace tollivan
