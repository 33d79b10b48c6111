#include "server/dashboard_log.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace tollivan::server {

namespace {

// "HH:MM:SS <message>" in local wall-clock time; the message keeps its line breaks.
// Converting to local time is the costly part of a line, and a flood of output writes
// thousands of lines within one second, so each thread keeps the stamp of its last second.
std::string stampedLine(WallTime now, const std::string& message) {
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cachedStamp;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  if (seconds != cachedSecond) {
    cachedStamp = fmt::format("{:%H:%M:%S} ", fmt::localtime(seconds));
    cachedSecond = seconds;
  }
  std::string line;
  line.reserve(cachedStamp.size() + message.size());
  line.append(cachedStamp).append(message);
  return line;
}

}  // namespace

void DashboardLog::emit(const std::string& message) {
  std::string line = stampedLine(clock_(), message);
  {
    std::lock_guard lock(mu_);
    if (lines_.size() >= kLimit) {
      // The oldest line makes room, and its buffer is reused for the new one.
      std::string reused = std::move(lines_.front());
      lines_.pop_front();
      reused.assign(line);
      lines_.push_back(std::move(reused));
    } else {
      lines_.push_back(line);
    }
  }
  if (listener_) listener_(std::move(line));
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
