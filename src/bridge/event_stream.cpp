/*
 * Copies each published event into the queue of every open subscriber, where next() takes the
 * whole queue as one batch. The stream's mutex guards the list, and each subscriber's own mutex
 * guards its queue. Where both are needed the stream's is taken first; keep that order, or two
 * threads could deadlock.
 */
#include "bridge/event_stream.h"

#include <algorithm>

namespace tollivan::bridge {

std::vector<std::string> EventStream::Subscriber::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); });
  std::vector<std::string> out;
  if (closed_) return out;
  out.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  queuedBytes_ = 0;
  return out;
}

bool EventStream::Subscriber::closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

void EventStream::Subscriber::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    queue_.clear();
    queuedBytes_ = 0;
  }
  cv_.notify_all();
}

void EventStream::publish(const std::string& encodedEvent) {
  std::lock_guard lock(mu_);
  // Subscribers closed by their reader or by an overflow leave the list here, at the next publish.
  std::erase_if(subscribers_, [](const auto& s) { return s->closed(); });
  for (const auto& subscriber : subscribers_) {
    bool overflow = false;
    {
      std::lock_guard subscriberLock(subscriber->mu_);
      if (subscriber->queue_.size() >= kMaxQueued ||
          subscriber->queuedBytes_ + encodedEvent.size() > kMaxQueuedBytes) {
        overflow = true;
      } else {
        subscriber->queue_.push_back(encodedEvent);
        subscriber->queuedBytes_ += encodedEvent.size();
      }
    }
    // close() locks the subscriber's mutex again, so it must wait until the block above has
    // released it.
    if (overflow) {
      subscriber->close();
    } else {
      subscriber->cv_.notify_one();
    }
  }
}

std::shared_ptr<EventStream::Subscriber> EventStream::subscribe() {
  auto subscriber = std::make_shared<Subscriber>();
  std::lock_guard lock(mu_);
  subscribers_.push_back(subscriber);
  return subscriber;
}

void EventStream::closeAll() {
  std::lock_guard lock(mu_);
  for (const auto& subscriber : subscribers_) subscriber->close();
  subscribers_.clear();
}

}  // namespace tollivan::bridge
