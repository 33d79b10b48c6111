// The program asked to end (SIGTERM, as a logout does) while its server runs or while it builds
// one, in its window and in --serve mode: it ends within seconds, a build under way ends with
// it, and nothing it owned is used after it is gone (the AddressSanitizer build checks the
// last with stack use after return on).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <fstream>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "served_program.h"
#include "test_locations.h"
#include "test_support.h"
#include "virtual_display.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::isAlive;
using testing_support::TempDir;

constexpr auto kEndLimit = 15s;

enum class Shell { Window, Serve };
enum class Moment { ServerRunning, Building };

struct Case {
  Shell shell;
  Moment moment;
  const char* name;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class ProgramEnd : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The server runs on after the program, in a session of its own: it comes to this
    // process when the program is gone, so that the test can end it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    testing_support::copyBackendFixture(work.path());
    fs::create_directories(home.path() / "run");
    fs::permissions(home.path() / "run", fs::perms::owner_all);
  }

  void TearDown() override {
    for (int pid : platform::pidsListeningOnTcpPort(5200)) ::kill(-pid, SIGKILL);
    eventually([] { return platform::pidsListeningOnTcpPort(5200).empty(); });
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // Settings for the program beyond its own home.
  std::vector<std::string> extraEnvironment() {
    std::string asan = platform::getEnv("ASAN_OPTIONS");
    std::vector<std::string> env{"ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") +
                                 "detect_stack_use_after_return=1"};
    if (GetParam().moment == Moment::Building) {
      // Every compiler step of the build waits here, so that it is surely under way.
      const fs::path tool = work.path() / "slow-tool";
      std::ofstream(tool) << "#!/bin/sh\necho $$ > '" << marker().string()
                          << "'\nsleep 600\nexec \"$@\"\n";
      fs::permissions(tool, fs::perms::owner_all);
      env.push_back("GOFLAGS=-toolexec=" + tool.string());
    }
    return env;
  }

  fs::path marker() const { return work.path() / "build-step"; }

  // The window, started on the page that asks for a server start.
  std::unique_ptr<platform::Process> startWindow() {
    platform::ProcessSpec command;
    command.program = test_locations::program;
    command.args = {"--page", "/bridge-check.html#start-server"};
    command.workingDir = work.path().string();
    command.env = testing_support::ownHomeEnvironment(home.path(), home.path() / "run");
    for (const std::string& setting :
         {"DISPLAY=" + display.name(), "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
          std::string("WEBKIT_DISABLE_COMPOSITING_MODE=1")}) {
      testing_support::putSetting(*command.env, setting);
    }
    for (const std::string& setting : extraEnvironment()) {
      testing_support::putSetting(*command.env, setting);
    }
    command.output = platform::OutputMode::Discard;
    auto started = platform::Process::start(command);
    EXPECT_TRUE(started) << (started ? "" : started.error().text());
    return started ? std::move(*started) : nullptr;
  }

  // Waits for the moment the case asks for; the PID of the waiting build step when building.
  int reachMoment() {
    if (GetParam().moment == Moment::ServerRunning) {
      EXPECT_TRUE(eventually([] { return !platform::pidsListeningOnTcpPort(5200).empty(); }, 120s));
      return 0;
    }
    int step = 0;
    EXPECT_TRUE(eventually([&] { return (std::ifstream(marker()) >> step) && step > 0; }, 120s));
    return step;
  }

  TempDir work, home;
  testing_support::VirtualDisplay display;
};

TEST_P(ProgramEnd, ATerminationRequestEndsItWithinSeconds) {
  int step = 0;
  bool ended = false;
  if (GetParam().shell == Shell::Serve) {
    testing_support::ServedProgram program(work.path(), home.path(), extraEnvironment());
    ASSERT_TRUE(program.call("StartServer")["ok"]);
    step = reachMoment();
    ended = program.terminateWithin(kEndLimit);
  } else {
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    auto program = startWindow();
    ASSERT_TRUE(program);
    step = reachMoment();
    ::kill(program->pid(), SIGTERM);
    ended = testing_support::endsWithin(*program, kEndLimit);
  }
  EXPECT_TRUE(ended) << "still running " << kEndLimit.count() << " s after SIGTERM";
  if (GetParam().moment == Moment::Building) {
    // The build ended with the program, and no server came of it.
    EXPECT_TRUE(eventually([&] { return !isAlive(step); }));
    EXPECT_TRUE(platform::pidsListeningOnTcpPort(5200).empty());
  } else {
    // The server runs on for the next start.
    EXPECT_FALSE(platform::pidsListeningOnTcpPort(5200).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShellsAndMoments, ProgramEnd,
    ::testing::Values(Case{Shell::Window, Moment::ServerRunning, "WindowWithARunningServer"},
                      Case{Shell::Window, Moment::Building, "WindowDuringABuild"},
                      Case{Shell::Serve, Moment::ServerRunning, "ServeWithARunningServer"},
                      Case{Shell::Serve, Moment::Building, "ServeDuringABuild"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tollivan
