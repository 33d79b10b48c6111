#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tollivan::bridge {

// Fans events out to every connected page. Each subscriber has a queue bounded in events
// and in bytes (one event may carry a burst of log lines): a page that stops reading is
// dropped instead of making the program's memory grow; when it comes back it fetches the
// whole log again.
class EventStream {
 public:
  class Subscriber {
   public:
    // Waits up to `timeout` for events; returns them in order (possibly none). After the
    // subscriber was dropped or the stream closed, returns none at once and closed() holds.
    std::vector<std::string> next(std::chrono::milliseconds timeout);
    bool closed();
    void close();

   private:
    friend class EventStream;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    bool closed_ = false;
  };

  static constexpr std::size_t kMaxQueued = 20000;
  static constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;

  // `encodedEvent` is one event object, or an array of them, as JSON text.
  void publish(const std::string& encodedEvent);
  std::shared_ptr<Subscriber> subscribe();
  // Closes every subscriber, waking those that wait.
  void closeAll();

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
};

}  // namespace tollivan::bridge
