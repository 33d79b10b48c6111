#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

namespace tollivan::server {

// The dashboard log: the newest 1000 time-stamped lines, each also handed to a listener
// (the page) as it is written.
class DashboardLog {
 public:
  // Receives the stamped lines of one write, oldest first, after they are stored; the views
  // are valid only during the call. May be empty. Called from any thread, without the log's
  // lock held, so a slow page never holds up a writer.
  using Listener = std::function<void(std::span<const std::string_view> stampedLines)>;

  static constexpr std::size_t kLimit = 1000;

  explicit DashboardLog(WallClock clock = systemWallClock(), Listener listener = {})
      : clock_(std::move(clock)), listener_(std::move(listener)) {}
  DashboardLog(const DashboardLog&) = delete;
  DashboardLog& operator=(const DashboardLog&) = delete;

  // Stores "HH:MM:SS <message>" in local time and hands it to the listener.
  void emit(const std::string& message);
  // Stores "HH:MM:SS <prefix><message>" for each message, in order, all with the time of
  // this call, and hands them to the listener at once.
  void emitLines(std::string_view prefix, std::span<const std::string_view> messages);
  // The lines, oldest first.
  std::vector<std::string> lines() const;
  // The last `count` lines joined with "\n", oldest first.
  std::string lastLines(std::size_t count) const;
  void clear();

 private:
  // Read by every writer on every write: kept off the cache line that the lock and the
  // buffer, written on every write, live on.
  WallClock clock_;
  Listener listener_;
  alignas(64) mutable std::mutex mu_;
  std::deque<std::string> lines_;
};

}  // namespace tollivan::server
