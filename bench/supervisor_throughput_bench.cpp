// How fast the server's output reaches the dashboard log, next to a baseline that only
// reads the same pipe line by line, in the same run. The substitute backend writes one
// million lines as fast as it can; the program's memory must stay flat meanwhile.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <string_view>

#include "app/app.h"
#include "common/line_splitter.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "test_locations.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kLines = 1'000'000;

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Counts the flood's lines as the page would receive them and notes when the last came.
class FloodCounter : public tollivan::ShellContext {
 public:
  void showWindow() override {}
  void quit() override {}
  void emit(const std::string& event, const std::vector<std::string>& args) override {
    if (event != "server-log" || args.empty()) return;
    const std::string_view line = args[0];
    count({&line, 1});
  }
  // A read's lines come as one batch; each still counts as the page's one event.
  void emitEach(const std::string& event, std::span<const std::string_view> texts) override {
    if (event == "server-log") count(texts);
  }
  void count(std::span<const std::string_view> batch) {
    long flood = 0;
    bool finished = false;
    // Past the "HH:MM:SS " stamp.
    for (const std::string_view line : batch) {
      if (line.substr(9).starts_with("flood line ")) ++flood;
      if (line.substr(9).starts_with("flood done")) finished = true;
    }
    if (flood > 0 && lines.fetch_add(flood) == 0) first = Clock::now();
    if (finished) {
      std::lock_guard lock(mu);
      last = Clock::now();
      done = true;
      cv.notify_all();
    }
  }
  std::atomic<long> lines{0};
  Clock::time_point first{}, last{};
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

double baselineLinesPerSecond(const fs::path& backend) {
  tollivan::platform::ProcessSpec command;
  command.program = (backend / "api-server").string();
  command.workingDir = backend.string();
  command.output = tollivan::platform::OutputMode::Separate;
  auto process = tollivan::platform::Process::start(command);
  if (!process) {
    std::fprintf(stderr, "baseline: %s\n", process.error().text().c_str());
    return 0;
  }
  tollivan::LineSplitter splitter;
  long lines = 0;
  Clock::time_point first{};
  auto count = [&](const std::string& line) {
    if (line.starts_with("flood line ") && lines++ == 0) first = Clock::now();
  };
  char buffer[4096];
  for (;;) {
    auto n = (*process)->out()->read(buffer, sizeof buffer);
    if (!n || *n == 0) break;
    splitter.feed(std::string_view(buffer, *n), count);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
  (void)(*process)->wait();
  std::printf("baseline : %ld lines read in %.3f s\n", lines, seconds);
  return static_cast<double>(lines) / seconds;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "tollivan-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const fs::path backend = dir / "backend";
  fs::copy(fs::path(test_locations::fixturesDir) / "backend", backend, fs::copy_options::recursive);
  std::ofstream(backend / "tollivan-fixture.env")
      << "FIXTURE_LISTEN=0\nFIXTURE_FLOOD_LINES=" << kLines << "\nFIXTURE_FLOOD_THEN=exit\n";
  if (tollivan::platform::getEnv("GOCACHE").empty()) {
    tollivan::platform::setEnv("GOCACHE",
                               (fs::temp_directory_path() / "tollivan-test-gocache").string());
  }

  double dashboardRate = 0;
  long dashboardLines = 0;
  const long rssBefore = peakRssKb();
  {
    // The server's output files go to this run's directory, not the user's state.
    tollivan::App app(tollivan::App::Places{.configDir = (dir / "config").string(),
                                            .stateDir = (dir / "state").string()});
    auto counter = std::make_shared<FloodCounter>();
    app.attach(counter, backend.string());
    if (auto started = app.supervisor().StartServer(); !started) {
      std::fprintf(stderr, "start: %s\n", started.error().text().c_str());
      return 1;
    }
    std::unique_lock lock(counter->mu);
    if (!counter->cv.wait_for(lock, std::chrono::minutes(5), [&] { return counter->done; })) {
      std::fprintf(stderr, "the flood did not reach the log in time\n");
      return 1;
    }
    dashboardLines = counter->lines.load();
    const double seconds = std::chrono::duration<double>(counter->last - counter->first).count();
    dashboardRate = static_cast<double>(dashboardLines) / seconds;
    std::printf("dashboard: %ld lines logged in %.3f s; log holds %zu lines\n", dashboardLines,
                seconds, app.log().lines().size());
    (void)app.supervisor().StopServer();
  }
  const long rssAfterDashboard = peakRssKb();
  // The server binary is built by now; the baseline runs it directly.
  const double baselineRate = baselineLinesPerSecond(backend);

  std::printf("dashboard: %.0f lines/s\n", dashboardRate);
  std::printf("baseline : %.0f lines/s\n", baselineRate);
  std::printf("ratio    : %.2f of the baseline (aim: at least 0.9)\n",
              dashboardRate / baselineRate);
  std::printf("memory   : peak RSS %ld KiB before, %ld KiB after a million lines\n", rssBefore,
              rssAfterDashboard);
  fs::remove_all(dir);
  return dashboardLines == kLines ? 0 : 1;
}
