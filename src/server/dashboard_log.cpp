#include <fmt/chrono.h>
#include <fmt/format.h>

#include "app/app.h"

namespace tollivan {

namespace {

// "HH:MM:SS <message>" in local wall-clock time; the message keeps its line breaks.
std::string stampedLine(WallTime now, const std::string& message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  return fmt::format("{:%H:%M:%S} {}", fmt::localtime(seconds), message);
}

}  // namespace

void App::emitLog(const std::string& message) {
  std::string line = stampedLine(clock_(), message);
  {
    std::lock_guard lock(serverLock);
    logs.push_back(line);
    if (static_cast<std::int64_t>(logs.size()) > logLimit) logs.pop_front();
  }
  // The event goes out after the lock is released so that a slow page never holds it.
  if (ctx) ctx->emit("server-log", {std::move(line)});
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
