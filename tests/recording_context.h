/*
 * Keeps what the App sends to its shell in memory for tests: one mutex guards the event list and
 * the show counter, and both readers return copies, so a test can look while other threads still
 * emit.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell_context.h"

namespace tollivan::testing_support {

// A shell context that records every event the App sends, in order.
class RecordingContext : public ShellContext {
 public:
  using Event = std::pair<std::string, std::vector<std::string>>;

  void showWindow() override {
    std::lock_guard lock(mu_);
    ++showCount_;
  }
  // Leaves no trace, so a test cannot observe it here.
  void quit() override {}
  void emit(const std::string& event, const std::vector<std::string>& args) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(event, args);
  }

  std::vector<Event> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  int showCount() {
    std::lock_guard lock(mu_);
    return showCount_;
  }

 private:
  std::mutex mu_;
  std::vector<Event> events_;
  int showCount_ = 0;
};

}  // namespace tollivan::testing_support
