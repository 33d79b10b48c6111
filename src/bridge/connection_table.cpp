/*
 * Keeps the server's places under one mutex. A connection enters by admit(), alternates between
 * waiting and mid-request, and is erased only by leave(). Ending one merely marks it and calls
 * `end` on its socket, so waitUntilEmpty() holds until each admitted connection has left.
 */
#include "bridge/connection_table.h"

namespace tollivan::bridge {

std::optional<ConnectionTable::Id> ConnectionTable::admit(int handle, const End& end) {
  std::lock_guard lock(mu_);
  if (closed_) return std::nullopt;
  std::size_t live = 0;
  Entry* longestWaiting = nullptr;
  for (auto& [_, entry] : entries_) {
    // An ended entry stays until its thread leaves but takes no place, so entries_ may briefly
    // outnumber places_.
    if (entry.ended) continue;
    live++;
    if (entry.awaitingHeaders &&
        (longestWaiting == nullptr || entry.waitingSince < longestWaiting->waitingSince)) {
      longestWaiting = &entry;
    }
  }
  if (live >= places_) {
    if (longestWaiting == nullptr) return std::nullopt;
    // The mark keeps the next admit() from counting or choosing this entry again. `end` runs with
    // mu_ held, so it must not call back into the table.
    longestWaiting->ended = true;
    end(longestWaiting->handle);
  }
  const Id id = next_++;
  entries_.emplace(id, Entry{.handle = handle, .waitingSince = Clock::now()});
  return id;
}

void ConnectionTable::awaitingHeaders(Id id) {
  std::lock_guard lock(mu_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  // A newcomer has waited since it was taken in, not since its thread first ran: under load
  // threads start out of order, and the longest waiting must still be the first to go.
  if (found->second.awaitingHeaders) return;
  found->second.awaitingHeaders = true;
  found->second.waitingSince = Clock::now();
}

void ConnectionTable::headersArrived(Id id) {
  std::lock_guard lock(mu_);
  auto found = entries_.find(id);
  if (found != entries_.end()) found->second.awaitingHeaders = false;
}

void ConnectionTable::leave(Id id, const End& close) {
  std::lock_guard lock(mu_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  close(found->second.handle);
  entries_.erase(found);
  if (entries_.empty()) emptied_.notify_all();
}

void ConnectionTable::closeAll(const End& end) {
  std::lock_guard lock(mu_);
  // Set under the same lock as the loop, so no newcomer can slip in and miss being ended.
  closed_ = true;
  for (auto& [_, entry] : entries_) {
    entry.ended = true;
    end(entry.handle);
  }
}

void ConnectionTable::waitUntilEmpty() {
  std::unique_lock lock(mu_);
  emptied_.wait(lock, [this] { return entries_.empty(); });
}

}  // namespace tollivan::bridge
