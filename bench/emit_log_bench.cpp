// Throughput of the dashboard log under four writers, with a page listener attached,
// and the peak memory it takes. The log must stay at 1000 lines at any rate.
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"

namespace {

// Stands in for the page: counts events the way a transport would receive them.
class CountingContext : public tollivan::ShellContext {
 public:
  void showWindow() override {}
  void quit() override {}
  void emit(const std::string&, const std::vector<std::string>& args) override {
    bytes.fetch_add(args.empty() ? 0 : args[0].size(), std::memory_order_relaxed);
  }
  std::atomic<std::size_t> bytes{0};
};

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const int kThreads = 4;
  const long perThread = argc > 1 ? std::atol(argv[1]) : 500000;
  const std::string payload =
      "[GIN] 2026/12/15 - 09:05:07 | 200 |   1.2ms | 127.0.0.1 | GET /api/internal/ai-tier";

  // The program keeps nothing here, but its places are the run's own all the same.
  std::string places = (std::filesystem::temp_directory_path() / "tollivan-bench-XXXXXX").string();
  if (::mkdtemp(places.data()) == nullptr) return 1;
  auto app = std::make_unique<tollivan::App>(
      tollivan::App::Places{.configDir = places + "/config", .stateDir = places + "/state"});
  auto context = std::make_shared<CountingContext>();
  app->attach(context, "");
  const long rssBefore = peakRssKb();

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&] {
      for (long i = 0; i < perThread; ++i) app->log().emit(payload);
    });
  }
  for (auto& w : writers) w.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const double lines = static_cast<double>(kThreads) * static_cast<double>(perThread);
  std::printf("emitLog: %d threads, %.0f lines in %.3f s\n", kThreads, lines, seconds);
  std::printf("emitLog: %.0f lines/s\n", lines / seconds);
  std::printf("emitLog: peak RSS %ld KiB (before the run %ld KiB)\n", peakRssKb(), rssBefore);
  std::printf("emitLog: log holds %zu lines (limit %lld)\n", app->log().lines().size(),
              static_cast<long long>(tollivan::server::DashboardLog::kLimit));
  const bool kept =
      app->log().lines().size() == static_cast<std::size_t>(tollivan::server::DashboardLog::kLimit);
  app.reset();
  std::filesystem::remove_all(places);
  return kept ? 0 : 1;
}
