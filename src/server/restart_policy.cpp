#include "server/restart_policy.h"

namespace tollivan::server {

RestartPolicy::Decision RestartPolicy::onUnexpectedEnd(SteadyTime startedAt, SteadyTime now) {
  // A server that stayed up long enough has proved itself: the count starts again.
  if (now - startedAt >= kWindow) {
    ends_.clear();
    slow_ = false;
    attempts_ = 0;
  }
  while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
  ends_.push_back(now);
  ++attempts_;
  if (slow_) return {kSlowDelay, attempts_, false};
  if (static_cast<int>(ends_.size()) > kFastRestarts) {
    slow_ = true;
    return {kSlowDelay, attempts_, true};
  }
  return {std::chrono::seconds(1 << (ends_.size() - 1)), attempts_, false};
}

}  // namespace tollivan::server
