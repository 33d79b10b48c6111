#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>

#include "platform/byte_channel.h"

namespace tollivan::bridge {

using platform::ByteChannel;

// The HTTP library's view of one connection. While a request's headers are awaited its
// reads end at a deadline of the whole request, not of each read, so that a byte now and
// then cannot hold the connection; and the headers may not grow beyond kMaxHeaderBytes.
class ConnectionStream final : public httplib::Stream {
 public:
  using Clock = ByteChannel::Clock;

  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

  ConnectionStream(ByteChannel& channel, std::chrono::milliseconds readTimeout,
                   std::chrono::milliseconds writeTimeout);

  // The next request's headers must have arrived by `deadline`.
  void awaitHeaders(Clock::time_point deadline);
  void headersArrived() { awaitingHeaders_ = false; }
  bool headersComplete() const { return !awaitingHeaders_; }
  // The headers came too late or grew too long: the connection is over, without an answer.
  bool overstayed() const { return overstayed_; }
  // Every byte handed to the parser so far.
  std::size_t consumed() const { return consumed_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override;

 private:
  // Reads the next chunk: its size, 0 at the end, -1 on a failure or time-out.
  long fill();

  ByteChannel& channel_;
  std::chrono::milliseconds readTimeout_;
  std::chrono::milliseconds writeTimeout_;
  // The parser reads its lines a byte at a time; the socket is read a chunk at a time.
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool awaitingHeaders_ = false;
  Clock::time_point deadline_{};
  std::size_t headerBytes_ = 0;
  bool overstayed_ = false;
  std::size_t consumed_ = 0;
};

}  // namespace tollivan::bridge
