#include "server/restart_policy.h"

#include <gtest/gtest.h>

namespace tollivan::server {
namespace {

using namespace std::chrono_literals;

TEST(RestartPolicy, BacksOffThenSlowsDownForGoodUntilAServerStaysUp) {
  RestartPolicy policy;
  SteadyTime now{};
  struct Step {
    std::chrono::seconds upFor;
    std::chrono::seconds delay;
    int attempt;
    bool slowingDown;
  };
  // Each server dies at once; the fifth end within ten minutes moves to every 5 minutes,
  // and the slow pace stays although the ends are now minutes apart.
  const Step steps[] = {
      {0s, 1s, 1, false},
      {0s, 2s, 2, false},
      {0s, 4s, 3, false},
      {0s, 8s, 4, false},
      {0s, 300s, 5, true},
      {0s, 300s, 6, false},
      {0s, 300s, 7, false},
      {599s, 300s, 8, false},
      // Up for ten minutes: the count starts again.
      {600s, 1s, 1, false},
      {0s, 2s, 2, false},
  };
  for (const Step& step : steps) {
    const SteadyTime started = now;
    now += step.upFor;
    const auto decision = policy.onUnexpectedEnd(started, now);
    EXPECT_EQ(decision.delay, step.delay) << step.attempt;
    EXPECT_EQ(decision.attempt, step.attempt);
    EXPECT_EQ(decision.slowingDown, step.slowingDown) << step.attempt;
    now += decision.delay;
  }
}

TEST(RestartPolicy, EndsSpreadOverMoreThanTenMinutesNeverSlowDown) {
  RestartPolicy policy;
  SteadyTime now{};
  for (int i = 0; i < 12; ++i) {
    const SteadyTime started = now;
    now += 4min;  // up for four minutes each time: three ends fit in any ten minutes
    const auto decision = policy.onUnexpectedEnd(started, now);
    EXPECT_LE(decision.delay, 4s) << i;
    EXPECT_FALSE(decision.slowingDown);
    now += decision.delay;
  }
}

}  // namespace
}  // namespace tollivan::server
