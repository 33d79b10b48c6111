#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace tollivan::bridge {

// The open connections of a server with a fixed number of places. A connection that is
// still waiting for its request's headers holds its place only until a newcomer needs it;
// one that is mid-request (an event stream, a running call) keeps it.
class ConnectionTable {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = std::uint64_t;
  // Ends a connection by its socket; its own thread then sees the end and leaves.
  using End = std::function<void(int handle)>;

  explicit ConnectionTable(std::size_t places) : places_(places) {}

  // Takes in the connection on socket `handle`. When every place is taken, the connection
  // that has waited longest for its headers is ended to make room; when none waits, the
  // newcomer is turned away (nullopt), as it is once the table is closed.
  std::optional<Id> admit(int handle, const End& end);
  // The connection now waits for the headers of its next request.
  void awaitingHeaders(Id id);
  void headersArrived(Id id);
  // The connection's thread is done: `close` is given its socket to close, under the
  // table's lock, so that no one ends a socket number that is being reused.
  void leave(Id id, const End& close);
  // Ends every connection and turns newcomers away from now on.
  void closeAll(const End& end);
  void waitUntilEmpty();

 private:
  struct Entry {
    int handle;
    bool awaitingHeaders = true;
    bool ended = false;
    Clock::time_point waitingSince;
  };

  const std::size_t places_;
  std::mutex mu_;
  std::condition_variable emptied_;
  std::map<Id, Entry> entries_;
  Id next_ = 0;
  bool closed_ = false;
};

}  // namespace tollivan::bridge
