// The real program in its window, under a virtual X display.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/autostart.h"
#include "platform/process.h"
#include "private_bus.h"
#include "test_locations.h"
#include "test_support.h"
#include "virtual_display.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::OutputCollector;
using testing_support::VirtualDisplay;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    fs::create_directories(home.path() / "run");
    fs::permissions(home.path() / "run", fs::perms::owner_all);
  }

  // `sessionBus`: the program's session bus address ("disabled:" for none).
  std::unique_ptr<platform::Process> startProgram(const std::string& sessionBus = "disabled:") {
    platform::ProcessSpec command;
    command.program = test_locations::program;
    command.args = {"--page", "/bridge-check.html"};
    command.workingDir = home.path().string();  // no backend tree in reach
    command.env = platform::currentEnvironment();
    for (const std::string& setting :
         {"DISPLAY=" + display.name(), "HOME=" + home.path().string(),
          "XDG_RUNTIME_DIR=" + (home.path() / "run").string(),
          "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
          "DBUS_SESSION_BUS_ADDRESS=" + sessionBus, std::string("TOLLIVAN_BRIDGE_TRACE=1"),
          std::string("WEBKIT_DISABLE_COMPOSITING_MODE=1")}) {
      testing_support::putSetting(*command.env, setting);
    }
    command.output = platform::OutputMode::Merged;
    auto started = platform::Process::start(command);
    EXPECT_TRUE(started) << (started ? "" : started.error().text());
    return started ? std::move(*started) : nullptr;
  }

  // Runs an X client on the virtual display and returns its output.
  std::string onDisplay(const std::vector<std::string>& args) {
    platform::ProcessSpec command;
    command.program = args.front();
    command.args.assign(args.begin() + 1, args.end());
    command.env = platform::currentEnvironment();
    std::erase_if(*command.env, [](const std::string& e) { return e.starts_with("DISPLAY="); });
    command.env->push_back("DISPLAY=" + display.name());
    std::string out;
    (void)platform::runAndCollect(command, out);
    return out;
  }

  // The state the window manager gives a window (ICCCM WM_STATE): "Normal", "Iconic",
  // "Withdrawn", or "" while it has none.
  std::string wmState(const std::string& window) {
    const std::string out = onDisplay({"xprop", "-id", window, "WM_STATE"});
    const auto at = out.find("window state: ");
    if (at == std::string::npos) return "";
    const auto from = at + std::string_view("window state: ").size();
    return out.substr(from, out.find('\n', from) - from);
  }

  std::string windowTree() {
    platform::ProcessSpec command;
    command.program = "xwininfo";
    command.args = {"-display", display.name(), "-root", "-tree"};
    std::string out;
    (void)platform::runAndCollect(command, out);
    return out;
  }

  void screenshot(const std::string& name) {
    fs::create_directories("/tmp/tollivan-shots");
    platform::ProcessSpec command;
    command.program = "import";
    command.args = {"-display", display.name(), "-window", "root", "/tmp/tollivan-shots/" + name};
    std::string out;
    EXPECT_TRUE(platform::runAndCollect(command, out)) << out;
  }

  VirtualDisplay display;
  testing_support::TempDir home;
};

TEST_F(WindowTest, ShowsTheCarriedPageAndTheBridgeWorksBothWays) {
  auto program = startProgram();
  ASSERT_TRUE(program);
  OutputCollector output(program->out());
  // The page calls GetLogs only once the StopServer call has come back and the log line it
  // wrote has reached the page as an event.
  ASSERT_TRUE(
      eventually([&] { return output.contains("bridge: GetLogs"); }, std::chrono::seconds(60)))
      << output.text();
  const std::string text = output.text();
  EXPECT_LT(text.find("bridge: GetAppVersion"), text.find("bridge: StopServer"));
  EXPECT_LT(text.find("bridge: StopServer"), text.find("bridge: GetLogs"));
  EXPECT_NE(windowTree().find("\"tollivan\": (\"tollivan\" \"Tollivan\")  1024x768"),
            std::string::npos)
      << windowTree();
  screenshot("window-bridge-check.png");
  // Start-up registered the program for login, even without a backend tree.
  EXPECT_TRUE(eventually([&] {
    return platform::loginEntryProgram((home.path() / "config").string()) ==
           fs::canonical(test_locations::program).string();
  }));
  program->killTree();
  (void)program->wait();
}

TEST_F(WindowTest, SecondStartShowsTheFirstAndAKilledFirstDoesNotBlock) {
  auto first = startProgram();
  ASSERT_TRUE(first);
  OutputCollector firstOutput(first->out());
  ASSERT_TRUE(eventually([&] { return firstOutput.contains("bridge: GetAppVersion"); },
                         std::chrono::seconds(60)));

  auto second = startProgram();
  ASSERT_TRUE(second);
  OutputCollector secondOutput(second->out());
  EXPECT_TRUE(second->wait()) << secondOutput.text();
  EXPECT_TRUE(eventually([&] { return firstOutput.contains("window: show"); }));
  EXPECT_TRUE(testing_support::isAlive(first->pid()));

  // A killed instance leaves its socket behind; the next start must take over.
  first->killTree();
  (void)first->wait();
  auto third = startProgram();
  ASSERT_TRUE(third);
  OutputCollector thirdOutput(third->out());
  EXPECT_TRUE(
      eventually([&] { return thirdOutput.contains("bridge: GetLogs"); }, std::chrono::seconds(60)))
      << thirdOutput.text();
  third->killTree();
  (void)third->wait();
}

// Closing keeps the program running. With a tray the window hides behind the tray icon;
// without one nothing could bring a hidden window back, so it goes to the task bar instead,
// and the process log says so once.
TEST_F(WindowTest, ClosingHidesBehindTheTrayElseMinimises) {
  // Ends a process when the scope does, before the reader of its output is waited for.
  struct EndAtExit {
    platform::Process& process;
    ~EndAtExit() {
      process.killTree();
      (void)process.wait();
    }
  };
  // openbox manages the windows, with its usual keys: the states below are its doing.
  platform::ProcessSpec wm;
  wm.program = "openbox";
  wm.env = platform::currentEnvironment();
  std::erase_if(*wm.env, [](const std::string& e) {
    return e.starts_with("DISPLAY=") || e.starts_with("HOME=");
  });
  wm.env->push_back("DISPLAY=" + display.name());
  wm.env->push_back("HOME=" + home.path().string());
  wm.output = platform::OutputMode::Merged;
  auto openbox = platform::Process::start(wm);
  ASSERT_TRUE(openbox) << openbox.error().text();
  OutputCollector openboxOutput((*openbox)->out());
  const EndAtExit endOpenbox{**openbox};
  ASSERT_TRUE(eventually([&] {
    return onDisplay({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
           std::string::npos;
  })) << "openbox running: "
      << testing_support::isAlive((*openbox)->pid()) << " on " << display.name()
      << ", said: " << openboxOutput.text();

  const std::string noTray =
      "tollivan: no system tray on this desktop; closing the window minimises it\n";
  struct Case {
    const char* what;
    bool tray;
    std::vector<std::string> closedStates;
    int noTrayLines;
  };
  const Case cases[] = {
      {"no tray", false, {"Iconic"}, 1},
      {"a tray", true, {"Withdrawn", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    if (c.tray) {
      ASSERT_TRUE(bus.own("org.kde.StatusNotifierWatcher"));
    }
    auto program = startProgram(bus.address());
    ASSERT_TRUE(program);
    OutputCollector output(program->out());
    const EndAtExit endProgram{*program};
    ASSERT_TRUE(
        eventually([&] { return output.contains("bridge: GetLogs"); }, std::chrono::seconds(60)))
        << output.text();
    std::string window;
    ASSERT_TRUE(eventually([&] {
      window = onDisplay({"xdotool", "search", "--onlyvisible", "--name", "^tollivan$"});
      while (!window.empty() && window.back() == '\n') window.pop_back();
      return !window.empty() && wmState(window) == "Normal";
    })) << window;

    // As a user closes it: the window manager's close key on the active window.
    onDisplay({"xdotool", "windowactivate", "--sync", window});
    onDisplay({"xdotool", "key", "alt+F4"});
    std::string state;
    EXPECT_TRUE(eventually([&] {
      state = wmState(window);
      return std::ranges::find(c.closedStates, state) != c.closedStates.end();
    })) << state;
    EXPECT_TRUE(testing_support::isAlive(program->pid()));
    const std::string text = output.text();
    int said = 0;
    for (auto at = text.find(noTray); at != std::string::npos; at = text.find(noTray, at + 1)) {
      ++said;
    }
    EXPECT_EQ(said, c.noTrayLines) << text;
  }
}

}  // namespace
}  // namespace tollivan
