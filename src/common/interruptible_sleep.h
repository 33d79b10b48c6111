#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tollivan {

// A sleep that another thread can cut short for good, so that long waits (the regional
// delay, the nightly target) never hold up the end of the program.
class InterruptibleSleep {
 public:
  // False when interrupted, before or during the wait.
  bool sleepFor(std::chrono::nanoseconds span) {
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, span, [this] { return interrupted_; });
  }
  void interrupt() {
    {
      std::lock_guard lock(mu_);
      interrupted_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool interrupted_ = false;
};

}  // namespace tollivan
