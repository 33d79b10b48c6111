#include "app/admin_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace tollivan {
namespace {

using db::AdminPasswordPresence;
using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr const char* kAdminPassword = "right one";

// A gate on `dir` whose administrator password is kAdminPassword while `presence` says
// there is one, with a clock the test steps.
struct GateSetup {
  TempDir dir;
  AdminPasswordPresence presence = AdminPasswordPresence::kPresent;
  SteadyTime now{};

  AdminGate make() {
    return AdminGate({
        .stateDir = (dir.path() / "state").string(),
        .verify = [this](const std::string& password) -> Result<bool> {
          return presence == AdminPasswordPresence::kPresent && password == kAdminPassword;
        },
        .presence = [this] { return presence; },
        .now = [this] { return now; },
    });
  }
};

TEST(AdminGate, ALockedGateRefusesGuardedOperationsWithoutRunningThem) {
  GateSetup setup;
  AdminGate gate = setup.make();
  bool ran = false;
  const bridge::Operation guarded = gated(gate, [&ran](const Json& args) -> Result<Json> {
    ran = true;
    if (args.size() != 1) return fail("expected 1 argument(s)");
    return Json("rows");
  });

  EXPECT_EQ(guarded(Json::array({1})).value(), "rows");
  EXPECT_FALSE(gate.closed());
  ASSERT_TRUE(gate.LockDashboard());
  EXPECT_TRUE(gate.closed());
  ran = false;
  // Refused before the arguments are read: fitting or not, the answer is the lock's.
  for (const Json& args : {Json::array({1}), Json::array(), Json("not a list")}) {
    Result<Json> refused = guarded(args);
    ASSERT_FALSE(refused) << args;
    EXPECT_EQ(refused.error().text(), kDashboardLockedText);
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(gate.GetLockState());

  EXPECT_EQ(gate.VerifyAdminPassword("wrong").value(), false);
  EXPECT_TRUE(gate.GetLockState());
  EXPECT_EQ(gate.VerifyAdminPassword(kAdminPassword).value(), true);
  EXPECT_FALSE(gate.GetLockState());
  EXPECT_FALSE(gate.closed());
  EXPECT_EQ(guarded(Json::array({1})).value(), "rows");
}

TEST(AdminGate, FiveWrongInARowStopTheChecksUntilThirtySecondsAfterTheLast) {
  GateSetup setup;
  AdminGate gate = setup.make();
  ASSERT_TRUE(gate.LockDashboard());
  for (int i = 0; i < 5; ++i) {
    setup.now += std::chrono::seconds(10);
    EXPECT_EQ(gate.VerifyAdminPassword("wrong").value(), false) << i;
  }
  // The right password is not even checked during the pause.
  for (auto after : {std::chrono::seconds(0), std::chrono::seconds(29)}) {
    setup.now += after;
    Result<bool> answer = gate.VerifyAdminPassword(kAdminPassword);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), kTooManyAttemptsText);
  }
  EXPECT_TRUE(gate.GetLockState());

  // Thirty seconds after the last wrong one, one more guess; a wrong one pauses again.
  setup.now += std::chrono::seconds(1);
  EXPECT_EQ(gate.VerifyAdminPassword("wrong").value(), false);
  EXPECT_FALSE(gate.VerifyAdminPassword(kAdminPassword));
  setup.now += AdminGate::kPauseAfterWrong;
  EXPECT_EQ(gate.VerifyAdminPassword(kAdminPassword).value(), true);
  EXPECT_FALSE(gate.GetLockState());

  // The right password started the count afresh.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(gate.VerifyAdminPassword("wrong").value(), false) << i;
  EXPECT_FALSE(gate.VerifyAdminPassword(kAdminPassword));
}

TEST(AdminGate, TheStateOutlivesTheGate) {
  GateSetup setup;
  EXPECT_FALSE(setup.make().GetLockState()) << "a first start is open";
  ASSERT_TRUE(setup.make().LockDashboard());
  const fs::path file = setup.dir.path() / "state" / "dashboard-lock";
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  AdminGate restarted = setup.make();
  EXPECT_TRUE(restarted.GetLockState());
  EXPECT_TRUE(restarted.refusal());
  ASSERT_EQ(restarted.VerifyAdminPassword(kAdminPassword).value(), true);
  EXPECT_FALSE(setup.make().GetLockState());

  // A state this program did not write keeps the gate closed.
  { std::ofstream(file) << "garbled"; }
  EXPECT_TRUE(setup.make().GetLockState());
}

TEST(AdminGate, WithoutAnAdministratorPasswordNothingLocks) {
  GateSetup setup;
  setup.presence = AdminPasswordPresence::kAbsent;
  AdminGate gate = setup.make();
  Status locked = gate.LockDashboard();
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().text(), kNoAdminPasswordText);
  EXPECT_FALSE(gate.GetLockState());
  EXPECT_FALSE(gate.refusal());
  EXPECT_FALSE(setup.make().GetLockState());
}

TEST(AdminGate, AnUnreachableDatabaseLocksAndLosingThePasswordOpens) {
  GateSetup setup;
  setup.presence = AdminPasswordPresence::kUnknown;
  AdminGate gate = setup.make();
  ASSERT_TRUE(gate.LockDashboard());
  EXPECT_TRUE(gate.GetLockState());

  // The database answers again, and no password is left that could open the gate.
  setup.presence = AdminPasswordPresence::kAbsent;
  EXPECT_FALSE(gate.GetLockState());
  EXPECT_FALSE(gate.refusal());
  EXPECT_FALSE(setup.make().GetLockState());
}

}  // namespace
}  // namespace tollivan
