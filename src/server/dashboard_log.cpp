#include "server/dashboard_log.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "common/line_batch.h"

namespace tollivan::server {

namespace {

// "HH:MM:SS " in local wall-clock time. Converting to local time is the costly part, and a
// flood of output writes thousands of lines within one second, so each thread keeps the
// stamp of its last second.
const std::string& stampOf(WallTime now) {
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cachedStamp;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  if (seconds != cachedSecond) {
    cachedStamp = fmt::format("{:%H:%M:%S} ", fmt::localtime(seconds));
    cachedSecond = seconds;
  }
  return cachedStamp;
}

}  // namespace

void DashboardLog::emit(const std::string& message) {
  const std::string_view only = message;
  emitLines({}, {&only, 1});
}

void DashboardLog::emitLines(std::string_view prefix, std::span<const std::string_view> messages) {
  if (messages.empty()) return;
  // The message keeps its line breaks: one message is one line of the log.
  thread_local LineBatch stamped;
  stamped.clear();
  const std::string& stamp = stampOf(clock_());
  for (const std::string_view message : messages) stamped.add(stamp, prefix, message);
  const std::span<const std::string_view> lines = stamped.lines();
  // Only the newest kLimit of a big write can stay; the older ones go to the listener alone.
  const auto kept = lines.last(std::min(lines.size(), kLimit));
  {
    std::lock_guard lock(mu_);
    for (const std::string_view line : kept) {
      if (lines_.size() >= kLimit) {
        // The oldest line makes room, and its buffer is reused for the new one.
        std::string reused = std::move(lines_.front());
        lines_.pop_front();
        reused.assign(line);
        lines_.push_back(std::move(reused));
      } else {
        lines_.emplace_back(line);
      }
    }
  }
  if (listener_) listener_(lines);
}

std::vector<std::string> DashboardLog::lines() const {
  std::lock_guard lock(mu_);
  return {lines_.begin(), lines_.end()};
}

std::string DashboardLog::lastLines(std::size_t count) const {
  std::lock_guard lock(mu_);
  const std::size_t first = lines_.size() > count ? lines_.size() - count : 0;
  std::string text;
  for (std::size_t i = first; i < lines_.size(); ++i) {
    if (i != first) text += '\n';
    text += lines_[i];
  }
  return text;
}

void DashboardLog::clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

}  // namespace tollivan::server
