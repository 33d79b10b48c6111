// The real program in its window, under a virtual X display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/autostart.h"
#include "platform/process.h"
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

  std::unique_ptr<platform::Process> startProgram() {
    platform::ProcessSpec command;
    command.program = TOLLIVAN_PROGRAM;
    command.args = {"--page", "/bridge-check.html"};
    command.workingDir = home.path().string();  // no backend tree in reach
    command.env = platform::currentEnvironment();
    for (const std::string& setting :
         {"DISPLAY=" + display.name(), "HOME=" + home.path().string(),
          "XDG_RUNTIME_DIR=" + (home.path() / "run").string(),
          "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
          std::string("DBUS_SESSION_BUS_ADDRESS=disabled:"), std::string("TOLLIVAN_BRIDGE_TRACE=1"),
          std::string("WEBKIT_DISABLE_COMPOSITING_MODE=1")}) {
      command.env->push_back(setting);
    }
    command.output = platform::OutputMode::Merged;
    auto started = platform::Process::start(command);
    EXPECT_TRUE(started) << (started ? "" : started.error().text());
    return started ? std::move(*started) : nullptr;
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
           fs::canonical(TOLLIVAN_PROGRAM).string();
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

}  // namespace
}  // namespace tollivan
