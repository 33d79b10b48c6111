#include <fmt/chrono.h>
#include <fmt/format.h>

#include "app/app.h"

namespace tollivan {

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

void App::emitLog(const std::string& message) {
  std::string line = stampedLine(clock_(), message);
  {
    std::lock_guard lock(serverLock);
    if (static_cast<std::int64_t>(logs.size()) >= logLimit) {
      // The oldest line makes room, and its buffer is reused for the new one.
      std::string reused = std::move(logs.front());
      logs.pop_front();
      reused.assign(line);
      logs.push_back(std::move(reused));
    } else {
      logs.push_back(line);
    }
  }
  // The event goes out after the lock is released so that a slow page never holds it.
  if (ctx) {
    // Each writing thread reuses its argument list: a flood of output sends one event a line.
    thread_local std::vector<std::string> args(1);
    args[0] = std::move(line);
    ctx->emit("server-log", args);
  }
}

std::vector<std::string> App::GetLogs() {
  std::lock_guard lock(serverLock);
  return {logs.begin(), logs.end()};
}

void App::ClearLogs() {
  std::lock_guard lock(serverLock);
  logs.clear();
}

}  // namespace tollivan
