#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/loopback_socket.h"

namespace tollivan::platform::loopback_socket {

namespace {

// What the kernels take in for a connection before the server reads it: the server's
// receive buffer, and the sender's send buffer, which its kernel sizes after the segment
// size the server announces (ten segments, twice, each rounded up to a power of two: about
// 2.6 MB for loopback's 64 KiB segments). Both small, so that a body the server refuses
// unread stays with its sender; calls and answers are small, and still quick on loopback.
constexpr int kReceiveBuffer = 4 * 1024;
constexpr int kSegmentSize = 1024;
constexpr int kBacklog = 64;

using Clock = ByteChannel::Clock;

int millisecondsUntil(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60 * 60 * 1000));
}

// The poll events seen on `handle` before `until`, or 0 when none came in time.
short waitFor(int handle, short events, Clock::time_point until) {
  for (;;) {
    pollfd watched{.fd = handle, .events = events, .revents = 0};
    const int ready = ::poll(&watched, 1, millisecondsUntil(until));
    if (ready > 0) return watched.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return POLLERR;
  }
}

void addressOf(const sockaddr_in& address, std::string& ip, int& port) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(address.sin_port);
}

class SocketChannel final : public ByteChannel {
 public:
  explicit SocketChannel(int handle) : handle_(handle) {}

  long receive(char* data, std::size_t size, Clock::time_point until) override {
    for (;;) {
      const ssize_t n = ::recv(handle_, data, size, 0);
      if (n >= 0) return static_cast<long>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (waitFor(handle_, POLLIN, until) == 0) return -1;
    }
  }

  bool send(const char* data, std::size_t size, Clock::time_point until) override {
    while (size > 0) {
      const ssize_t n = ::send(handle_, data, size, MSG_NOSIGNAL);
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
      const short seen = waitFor(handle_, POLLOUT, until);
      if (seen == 0 || (seen & (POLLERR | POLLHUP))) return false;
    }
    return true;
  }

  bool readable(Clock::time_point until) override { return waitFor(handle_, POLLIN, until) != 0; }

  bool writable(Clock::time_point until) override {
    const short seen = waitFor(handle_, POLLOUT | POLLRDHUP, until);
    return (seen & POLLOUT) && !(seen & (POLLERR | POLLHUP | POLLRDHUP));
  }

  void remoteAddress(std::string& ip, int& port) const override {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(handle_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      addressOf(address, ip, port);
    }
  }

  void localAddress(std::string& ip, int& port) const override {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      addressOf(address, ip, port);
    }
  }

  int handle() const override { return handle_; }

 private:
  int handle_;
};

}  // namespace

Result<Listener> listenOnLoopback(int port) {
  const std::string where = "listen 127.0.0.1:" + std::to_string(port);
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) return fail(where + ": cannot bind");
  // Only SO_REUSEADDR: with SO_REUSEPORT another local program could bind the same port
  // and receive a share of the page's requests, token included.
  int yes = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Set before listen(): accepted sockets inherit them, and the handshake announces them.
  int receiveBuffer = kReceiveBuffer;
  ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  int segmentSize = kSegmentSize;
  ::setsockopt(handle, IPPROTO_TCP, TCP_MAXSEG, &segmentSize, sizeof segmentSize);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(handle, kBacklog) != 0 ||
      ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(handle);
    return fail(where + ": cannot bind");
  }
  return Listener{.handle = handle, .port = ntohs(address.sin_port)};
}

int acceptConnection(int listener) {
  const int handle = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (handle >= 0) return handle;
  switch (errno) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return kRetry;
    default:
      return kShutDown;
  }
}

void shutdownSocket(int handle) {
  ::shutdown(handle, SHUT_RDWR);
}

void stopReading(int handle) {
  ::shutdown(handle, SHUT_RD);
}

void closeSocket(int handle) {
  ::close(handle);
}

void finishRefusal(int handle, std::chrono::milliseconds within) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + within;
  ::shutdown(handle, SHUT_WR);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    // Only the hang-up is waited for: nothing more of the body is read.
    pollfd hangUp{handle, POLLRDHUP, 0};
    const int n = ::poll(&hangUp, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

std::unique_ptr<ByteChannel> socketChannel(int handle) {
  return std::make_unique<SocketChannel>(handle);
}

}  // namespace tollivan::platform::loopback_socket
