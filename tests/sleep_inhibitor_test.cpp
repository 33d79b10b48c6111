// Keeping the PC awake, against python-dbusmock's logind on a bus of the test's own.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "platform/environment.h"
#include "platform/sleep_inhibitor.h"
#include "private_bus.h"
#include "server/dashboard_log.h"
#include "server/port_probe.h"
#include "server/supervisor.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::ScopedEnv;

// what, who, why, mode
using Inhibitor = std::tuple<std::string, std::string, std::string, std::string>;

// The last two words come from `platform::holdSleepInhibitor` itself, since `holdAsTheProgramDoes`
// passes only the who and the why. Those two strings must stay the same in both places, or the
// comparisons fail.
const Inhibitor kServerLock{"sleep:idle", "tollivan", "narveli 서버 실행 중", "block"};

// The handle is the lock: it is held until the last copy of the pointer goes. Null means that no
// lock was had.
std::shared_ptr<void> holdAsTheProgramDoes() {
  return platform::holdSleepInhibitor("tollivan", "narveli 서버 실행 중");
}

// Members go in reverse order of declaration: first the environment setting, then the mock, then
// the bus it was started on.
class SleepInhibitor : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT here returns from SetUp, and gtest then leaves out the test body,
    // so the bodies can use the members without a null check.
    if (!testing_support::dbusmockAvailable()) GTEST_SKIP() << "python3-dbusmock is missing";
    bus = std::make_unique<testing_support::PrivateBus>();
    ASSERT_FALSE(bus->address().empty()) << "dbus-daemon did not start";
    logind = std::make_unique<testing_support::BusService>(
        *bus, std::vector<std::string>{"-m", "dbusmock", "--template", "logind"},
        "org.freedesktop.login1");
    ASSERT_TRUE(logind->ready()) << logind->output();
    // Set before a test body takes a lock, so the request goes to the mock and not to the
    // machine's own logind.
    systemBus = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", bus->address());
  }

  // Asks the mock what it holds. A failed call also gives an empty list, but the EXPECT has failed
  // the test by then.
  std::vector<Inhibitor> inhibitors() {
    std::string error;
    GVariant* reply =
        bus->call("org.freedesktop.login1", "/org/freedesktop/login1",
                  "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, &error);
    EXPECT_NE(reply, nullptr) << error;
    std::vector<Inhibitor> out;
    if (reply == nullptr) return out;
    GVariantIter* list = nullptr;
    g_variant_get(reply, "(a(ssssuu))", &list);
    const gchar *what, *who, *why, *mode;
    guint32 uid, pid;
    // `&s` borrows pointers into `reply`, so the strings are copied into the tuple before the
    // unref below. The uid and pid are read because the format must match the element type, then
    // dropped.
    while (g_variant_iter_loop(list, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
      out.emplace_back(what, who, why, mode);
    }
    g_variant_iter_free(list);
    g_variant_unref(reply);
    return out;
  }

  std::unique_ptr<testing_support::PrivateBus> bus;
  std::unique_ptr<testing_support::BusService> logind;
  std::unique_ptr<ScopedEnv> systemBus;
};

TEST_F(SleepInhibitor, TheLockLastsExactlyAsLongAsTheHandle) {
  auto held = holdAsTheProgramDoes();
  ASSERT_TRUE(held);
  EXPECT_EQ(inhibitors(), std::vector<Inhibitor>{kServerLock});
  // A second holder has a lock of its own: dropping one leaves the other.
  auto second = holdAsTheProgramDoes();
  ASSERT_TRUE(second);
  EXPECT_EQ(inhibitors(), (std::vector<Inhibitor>{kServerLock, kServerLock}));
  held.reset();
  // Polled, because a logind lock is a file descriptor and the manager notices its closing only
  // some time later.
  EXPECT_TRUE(eventually([&] { return inhibitors().size() == 1; }));
  second.reset();
  EXPECT_TRUE(eventually([&] { return inhibitors().empty(); }));
}

TEST_F(SleepInhibitor, WithoutALoginManagerNothingIsHeldAndOneLineSaysWhy) {
  const testing_support::TempDir nowhere;
  testing_support::PrivateBus emptyBus;
  ASSERT_FALSE(emptyBus.address().empty());
  const std::string systemBuses[] = {
      "unix:path=" + (nowhere.path() / "no-bus").string(),  // no system bus at all
      emptyBus.address(),                                   // a bus without logind
  };
  ::testing::internal::CaptureStderr();
  // The capture spans both passes: two holds fail, yet one line is expected, so the second must be
  // silent.
  for (const std::string& address : systemBuses) {
    ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", address);
    EXPECT_EQ(holdAsTheProgramDoes(), nullptr) << address;
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said.starts_with("tollivan: cannot keep the PC from sleeping: ")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// The supervisor holds the lock while its server runs, and only then.
TEST_F(SleepInhibitor, HeldWhileTheServerRunsAndDroppedWhenItStopsOrDies) {
  // A Go build cache the caller has chosen is kept; otherwise a fixed path lets later runs reuse
  // it.
  if (platform::getEnv("GOCACHE").empty()) {
    platform::setEnv("GOCACHE", (fs::temp_directory_path() / "tollivan-test-gocache").string());
  }
  ASSERT_FALSE(checkPort("5200")) << "something else holds port 5200";
  testing_support::TempDir dir;
  const std::string backendDir = testing_support::copyBackendFixture(dir.path()).string();
  testing_support::FakeTime time;
  server::DashboardLog log{systemWallClock(), [](std::span<const std::string_view>) {}};
  // With `autoRestart` false, the killed server stays down and cannot take the lock again before
  // the last check. The lambdas refer to locals declared above, which therefore outlive the
  // supervisor.
  server::Supervisor supervisor({
      .log = log,
      .backendDir = [&] { return backendDir; },
      .stateDir = (dir.path() / "state").string(),
      .autoRestart = [] { return false; },
      .now = [&] { return time.now(); },
      .sleep = [&](std::chrono::milliseconds span,
                   std::stop_token stop) { return time.sleep(span, stop); },
      .holdAwake = holdAsTheProgramDoes,
  });
  // No server of this test outlives it, whatever fails.
  struct StopAtExit {
    server::Supervisor& supervisor;
    // Declared after the supervisor, so this runs before it is destroyed, also when an ASSERT
    // returns early. The result is ignored because the server may already be down.
    ~StopAtExit() {
      (void)supervisor.StopServer();
      supervisor.shutdown();
      supervisor.join();
    }
  } stopAtExit{supervisor};
  const auto runs = [&] {
    return eventually([&] { return supervisor.state().running; }, std::chrono::seconds(120));
  };
  const auto ended = [&] {
    // Both flags are needed: a server still starting is not running either, but has not ended.
    return eventually([&] { return !supervisor.state().running && !supervisor.state().starting; },
                      std::chrono::seconds(60));
  };
  EXPECT_TRUE(inhibitors().empty());

  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(runs());
  EXPECT_TRUE(eventually([&] { return inhibitors() == std::vector<Inhibitor>{kServerLock}; }));
  ASSERT_TRUE(supervisor.StopServer());
  EXPECT_TRUE(eventually([&] { return inhibitors().empty(); }));

  // A second start shows that the lock is taken anew after a drop. Waiting for `runs()` comes
  // before the pid is read for the kill.
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(runs());
  EXPECT_TRUE(eventually([&] { return inhibitors() == std::vector<Inhibitor>{kServerLock}; }));
  // The server ends without being asked to.
  ASSERT_EQ(::kill(supervisor.state().pid, SIGKILL), 0);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(eventually([&] { return inhibitors().empty(); }));
}

}  // namespace
}  // namespace tollivan
