#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace tollivan::testing_support {

// A connection to 127.0.0.1 that sends exactly the bytes it is given: for requests that no
// HTTP client makes (a header a byte at a time, a body that never ends).
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A send that the server never makes room for gives up instead of hanging the test.
    timeval limit{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  ~RawConnection() {
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Collects what the server answers, on a thread of its own, until the server closes.
  void startReading() {
    reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) answer_.append(buffer, n);
    });
  }
  // What the server answered; waits for the server to close.
  const std::string& answer() {
    if (reader_.joinable()) reader_.join();
    return answer_;
  }

  struct Flood {
    std::size_t accepted = 0;  // bytes the kernel took from the sender
    bool refused = false;      // the server closed the connection (not just stopped reading)
  };
  // Sends up to `total` bytes of filler until the server closes the connection.
  Flood flood(std::size_t total) {
    Flood result;
    const std::string piece(64 * 1024, 'x');
    while (result.accepted < total) {
      const std::size_t size = std::min(piece.size(), total - result.accepted);
      const ssize_t n = ::send(fd_, piece.data(), size, MSG_NOSIGNAL);
      if (n > 0) {
        result.accepted += static_cast<std::size_t>(n);
        continue;
      }
      result.refused = n < 0 && (errno == EPIPE || errno == ECONNRESET);
      break;
    }
    return result;
  }

  // Whether the server closes the connection within `limit`, draining what it sends.
  bool closedWithin(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd watched{.fd = fd_, .events = POLLIN, .revents = 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long>(left.count(), 0)));
      if (ready > 0) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
      }
      if (left.count() <= 0) return false;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
  std::thread reader_;
  std::string answer_;
};

}  // namespace tollivan::testing_support
