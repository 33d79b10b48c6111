/*
 * Feeds the HTTP library from a ByteChannel through a small buffer, holding each request's headers
 * to a deadline and a size. awaitHeaders() starts both limits and headersArrived() lifts them,
 * after which only the per-read time-out applies. Once overstayed_ is set it stays set, and reads
 * and writes fail from then on.
 */
#include "bridge/connection_stream.h"

#include <algorithm>
#include <cstring>

namespace tollivan::bridge {

ConnectionStream::ConnectionStream(ByteChannel& channel, std::chrono::milliseconds readTimeout,
                                   std::chrono::milliseconds writeTimeout)
    : channel_(channel), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

void ConnectionStream::awaitHeaders(Clock::time_point deadline) {
  awaitingHeaders_ = true;
  deadline_ = deadline;
  // Bytes already buffered are kept: they may belong to this request, and count when they are
  // read.
  headerBytes_ = 0;
}

long ConnectionStream::fill() {
  const auto now = Clock::now();
  auto until = now + readTimeout_;
  if (awaitingHeaders_) {
    if (now >= deadline_) {
      overstayed_ = true;
      return -1;
    }
    // With a 5 s read time-out and 2 s left before the deadline, this wait ends after 2 s.
    until = std::min(until, deadline_);
  }
  const long n = channel_.receive(buffer_.data(), buffer_.size(), until);
  if (n < 0 && awaitingHeaders_ && Clock::now() >= deadline_) overstayed_ = true;
  if (n <= 0) return n;
  begin_ = 0;
  end_ = static_cast<std::size_t>(n);
  return n;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (overstayed_) return -1;
  if (begin_ == end_) {
    // Only an empty buffer is refilled, since fill() overwrites it from the start.
    const long filled = fill();
    if (filled <= 0) return filled;
  }
  const std::size_t n = std::min(size, end_ - begin_);
  if (awaitingHeaders_) {
    // Counted as the parser takes them, not as they arrive, so body bytes sharing a chunk with the
    // headers are free once headersArrived() has run.
    headerBytes_ += n;
    if (headerBytes_ > kMaxHeaderBytes) {
      overstayed_ = true;
      return -1;
    }
  }
  std::memcpy(ptr, buffer_.data() + begin_, n);
  begin_ += n;
  consumed_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (overstayed_) return -1;
  if (!channel_.send(ptr, size, Clock::now() + writeTimeout_)) return -1;
  return static_cast<ssize_t>(size);
}

bool ConnectionStream::is_readable() const {
  return begin_ < end_ || channel_.readable(Clock::now() + readTimeout_);
}

bool ConnectionStream::is_writable() const {
  return !overstayed_ && channel_.writable(Clock::now() + writeTimeout_);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  channel_.remoteAddress(ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  channel_.localAddress(ip, port);
}

socket_t ConnectionStream::socket() const {
  return channel_.handle();
}

}  // namespace tollivan::bridge
