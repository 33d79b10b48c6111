#pragma once

#include <chrono>
#include <deque>

namespace tollivan::server {

using SteadyTime = std::chrono::steady_clock::time_point;

// When to start a server again after it ended by itself: 1, 2, 4, then 8 s; after the fifth
// end within 10 minutes every 5 minutes, for good, until a server stays up for 10 minutes.
class RestartPolicy {
 public:
  static constexpr std::chrono::minutes kWindow{10};
  static constexpr std::chrono::minutes kSlowDelay{5};
  static constexpr int kFastRestarts = 4;

  struct Decision {
    std::chrono::seconds delay;
    int attempt;       // the restart's number since the count was last reset
    bool slowingDown;  // this end is the one that moves to the slow pace
  };

  // A server that started at `startedAt` ended unexpectedly at `now`.
  Decision onUnexpectedEnd(SteadyTime startedAt, SteadyTime now);

 private:
  std::deque<SteadyTime> ends_;
  bool slow_ = false;
  int attempts_ = 0;
};

}  // namespace tollivan::server
