#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tollivan::platform {

// Where one connection's bytes come from and go to: a socket, or a buffer when a connection
// is replayed without one.
class ByteChannel {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~ByteChannel() = default;

  // Reads up to `size` bytes, waiting until `until` at the latest. Returns the count read,
  // 0 once the peer has closed, or -1 on a failure or when `until` has passed.
  virtual long receive(char* data, std::size_t size, Clock::time_point until) = 0;
  // Writes all of `data`, waiting for room until `until` at the latest.
  virtual bool send(const char* data, std::size_t size, Clock::time_point until) = 0;
  // Whether bytes can be read (or the end seen) before `until`.
  virtual bool readable(Clock::time_point until) = 0;
  // Whether bytes can be written before `until`, with the peer still there.
  virtual bool writable(Clock::time_point until) = 0;

  virtual void remoteAddress(std::string& ip, int& port) const = 0;
  virtual void localAddress(std::string& ip, int& port) const = 0;
  // The socket, or -1 when there is none.
  virtual int handle() const = 0;
};

}  // namespace tollivan::platform
