#include "server/output_follower.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

#include "common/line_splitter.h"
#include "server/server_record.h"
#include "test_support.h"

namespace tollivan::server {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::TempDir;

void append(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

std::vector<std::string> messages(const DashboardLog& log) {
  std::vector<std::string> out;
  for (const auto& line : log.lines()) out.push_back(line.substr(9));
  return out;
}

TEST(OutputFollower, FollowsBothFilesFromTheirEndsAndRotatesABigOne) {
  TempDir dir;
  const fs::path out = dir.path() / "out.log";
  const fs::path err = dir.path() / "err.log";
  append(out, "written before the follower\n");
  DashboardLog log;
  const std::string big(9000, 'x');
  {
    OutputFollower follower(log, {{out.string(), ""}, {err.string(), "[STDERR] "}},
                            /*rotateAt=*/64);
    append(out, "one\ntwo\r\npart");
    append(err, "오류 한 줄\n");
    ASSERT_TRUE(eventually([&] { return log.lines().size() == 3; }));
    // Past the limit, what was read moves aside; following goes on in the same file.
    append(out, " of three\n" + big + "\n");
    ASSERT_TRUE(eventually(
        [&] { return fs::exists(out.string() + ".1") && fs::file_size(out) < big.size(); }));
    append(out, "after rotation\nunfinished");
    ASSERT_TRUE(eventually([&] { return log.lines().size() == 6; }));
    EXPECT_EQ(follower.lastLine("[STDERR] "), "오류 한 줄");
  }
  // The unfinished last line comes out when the follower stops.
  const std::vector<std::string> expected{
      "one", "[STDERR] 오류 한 줄", "two", "part of three", big, "after rotation", "unfinished"};
  auto got = messages(log);
  // The two files are read in turns, so only each file's own order is fixed.
  ASSERT_EQ(got.size(), expected.size()) << ::testing::PrintToString(got);
  std::erase(got, "[STDERR] 오류 한 줄");
  std::vector<std::string> outOnly = expected;
  std::erase(outOnly, "[STDERR] 오류 한 줄");
  EXPECT_EQ(got, outOnly);
  // The part set aside is the file's start, and only its owner may read it.
  std::string aside;
  std::ifstream asideFile(out.string() + ".1", std::ios::binary);
  std::getline(asideFile, aside);
  EXPECT_TRUE(aside.starts_with("written before the follower"));
  EXPECT_EQ(fs::status(out.string() + ".1").permissions() & fs::perms::others_read,
            fs::perms::none);
}

// A server that never pauses: every line it appends while its file is cut down reaches the
// log exactly once, in order, over many rotations.
TEST(OutputFollower, RotationLosesNothingAWriterAppendsMeanwhile) {
  TempDir dir;
  const fs::path out = dir.path() / "out.log";
  std::mutex mu;
  std::vector<long> heard;
  DashboardLog log(systemWallClock(), [&](std::span<const std::string_view> lines) {
    std::lock_guard lock(mu);
    for (const std::string_view line : lines)
      heard.push_back(std::stol(std::string(line.substr(9))));
  });
  constexpr long kLines = 150000;
  {
    OutputFollower follower(log, {{out.string(), ""}}, /*rotateAt=*/64 * 1024);
    // One write per line, as a program writing to its standard output without a buffer: the
    // writer is at work whenever the follower cuts the file.
    std::ofstream writer(out, std::ios::app | std::ios::binary);
    for (long i = 0; i < kLines; ++i) writer << i << '\n' << std::flush;
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mu);
      return !heard.empty() && heard.back() == kLines - 1;
    }));
  }
  // Well over a hundred rotations happened, and the file stayed near its limit.
  EXPECT_LT(fs::file_size(out), 256u * 1024);
  std::lock_guard lock(mu);
  ASSERT_EQ(heard.size(), static_cast<std::size_t>(kLines));
  for (long i = 0; i < kLines; ++i) ASSERT_EQ(heard[static_cast<std::size_t>(i)], i);
}

// A server that writes faster than the follower reads: what was read moves aside as soon as
// it passes the limit, not once the follower has caught up with the server, which a flood
// puts off until the flood ends while the file grows by all of it.
TEST(OutputFollower, WhatWasReadMovesAsideOnceItPassesTheLimitEvenBehindTheWriter) {
  TempDir dir;
  const fs::path out = dir.path() / "out.log";
  append(out, "");
  constexpr std::uint64_t kLimit = 64 * 1024;
  constexpr std::uint64_t kRead = 64 * 1024;  // what the follower takes in one read
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false;
  bool released = false;
  std::uint64_t bytesHeard = 0;
  long next = 0;
  std::vector<std::string> late;
  DashboardLog log(systemWallClock(), [&](std::span<const std::string_view> lines) {
    std::unique_lock lock(mu);
    // Every line heard before this read was read from the file; past the limit by a whole
    // read, some of it must have been set aside by now.
    if (bytesHeard >= kLimit + kRead && !fs::exists(out.string() + ".1") && late.empty()) {
      late.push_back(std::to_string(bytesHeard) + " bytes read and nothing set aside");
    }
    for (const std::string_view line : lines) {
      const std::string_view text = line.substr(9);
      if (text != "line " + std::to_string(next) && late.size() < 5) {
        late.push_back("out of order: " + std::string(text));
      }
      ++next;
      bytesHeard += text.size() + 1;
    }
    // The first line holds the follower back until the flood is all in the file, as when a
    // server writes more between two of its reads than it can read at once.
    if (!std::exchange(holding, true)) {
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    }
  });
  constexpr long kLines = 100000;  // about 1 MiB: sixteen times the limit
  {
    OutputFollower follower(log, {{out.string(), ""}}, kLimit);
    append(out, "line 0\n");
    {
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return holding; }));
    }
    std::string flood;
    for (long i = 1; i < kLines; ++i) flood += "line " + std::to_string(i) + "\n";
    append(out, flood);
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mu);
      return next == kLines;
    }));
  }
  std::lock_guard lock(mu);
  EXPECT_TRUE(late.empty()) << ::testing::PrintToString(late);
  EXPECT_LT(fs::file_size(out), kLimit);
}

TEST(OutputFollower, AFloodReachesTheLogInOrderInBatchesWithLongLinesCut) {
  TempDir dir;
  const fs::path out = dir.path() / "out.log";
  std::mutex mu;
  std::vector<std::string> heard;
  int batches = 0;
  DashboardLog log(systemWallClock(), [&](std::span<const std::string_view> lines) {
    std::lock_guard lock(mu);
    for (const std::string_view line : lines) heard.emplace_back(line.substr(9));
    ++batches;
  });
  std::vector<std::string> expected;
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    expected.push_back("line " + std::to_string(i));
    text += expected.back() + "\n";
  }
  // Past the 64 KiB cap a line keeps its start and the marker.
  text += std::string(70 * 1024, 'y') + "\nlast\n";
  expected.push_back(std::string(64 * 1024, 'y') + std::string(LineSplitter::kTruncatedMarker));
  expected.push_back("last");
  {
    OutputFollower follower(log, {{out.string(), ""}});
    append(out, text);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mu);
      return heard.size() == expected.size();
    }));
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(heard, expected);
  EXPECT_LT(batches, 100);
  // The log itself keeps the newest thousand, in the same order.
  const std::vector<std::string> kept(expected.end() - DashboardLog::kLimit, expected.end());
  EXPECT_EQ(messages(log), kept);
}

TEST(OutputFollower, LastLinesOfAFileAreItsNewestOnes) {
  TempDir dir;
  const fs::path file = dir.path() / "f.log";
  EXPECT_TRUE(lastLinesOfFile(file.string(), 5).empty());
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + "\n";
  text += "no end";
  append(file, text);
  const auto last = lastLinesOfFile(file.string(), 3);
  EXPECT_EQ(last, (std::vector<std::string>{"line 29998", "line 29999", "no end"}));
  EXPECT_EQ(lastLinesOfFile(file.string(), 40000).size(), 30001u);
}

TEST(ServerRecord, RoundTripsAndRefusesWhatIsNotOne) {
  TempDir dir;
  const std::string path = (dir.path() / "server.json").string();
  const ServerRecord record{4242, 123456789, "v1.0.14", "/srv/나르벨리 backend", 1765000000};
  ASSERT_TRUE(writeServerRecord(path, record));
  EXPECT_EQ(readServerRecord(path), record);
  EXPECT_EQ(fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  for (const char* text : {"", "[]", "{\"pid\": \"x\"}",
                           "{\"pid\": 0, \"start_ticks\": 1, "
                           "\"version\": \"v\", \"backend_dir\": \"d\", "
                           "\"started_at\": 1}"}) {
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_FALSE(readServerRecord(path)) << text;
  }
  removeServerRecord(path);
  EXPECT_FALSE(readServerRecord(path));
}

}  // namespace
}  // namespace tollivan::server
