#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/loopback_socket.h"

// Winsock's sockets are kernel handles, which 64-bit Windows keeps within 32 bits for
// 32-bit processes' sake: they fit the int the bridge keeps them in.
namespace tollivan::platform::loopback_socket {

namespace {

// Set on the listener; the sockets it accepts take over the size.
constexpr int kReceiveBuffer = 4 * 1024;
constexpr int kBacklog = 64;

using Clock = ByteChannel::Clock;

// Runs once whichever thread comes first, and Winsock then stays started for the life of the
// process.
void startWinsockOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET socketOf(int handle) {
  // Going through unsigned prevents sign extension: 0x80000004 is kept as a negative int, and a
  // direct cast to a 64-bit SOCKET would fill the upper half with ones.
  return static_cast<SOCKET>(static_cast<unsigned>(handle));
}

int handleOf(SOCKET socket) {
  return static_cast<int>(static_cast<std::uint32_t>(socket));
}

int millisecondsUntil(Clock::time_point until) {
  // Rounded up, since 0.3 ms cut to 0 would end the wait before the deadline. A past deadline
  // gives 0, a look without waiting, and the one-hour cap keeps the value within an int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60 * 60 * 1000));
}

// The poll events seen on `handle` before `until`, or 0 when none came in time.
short waitFor(int handle, short events, Clock::time_point until) {
  WSAPOLLFD watched{.fd = socketOf(handle), .events = events, .revents = 0};
  const int ready = WSAPoll(&watched, 1, millisecondsUntil(until));
  if (ready > 0) return watched.revents;
  if (ready == 0) return 0;
  // A failed poll counts as a socket error, so that callers don't take it for a time-out.
  return POLLERR;
}

void addressOf(const sockaddr_in& address, std::string& ip, int& port) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  ip = text;
  // Network order puts the high byte first: port 8080 is stored as the bytes 1F 90, which ntohs
  // turns into the host's order.
  port = ntohs(address.sin_port);
}

// Borrows the socket: destroying the channel leaves it open, and closeSocket is what closes it.
class SocketChannel final : public ByteChannel {
 public:
  explicit SocketChannel(int handle) : handle_(handle) {}

  // Returns the bytes read, 0 when the peer has finished sending, or -1 on an error or a passed
  // deadline. recv is tried before the wait, so data already there is returned even after `until`.
  long receive(char* data, std::size_t size, Clock::time_point until) override {
    const int wanted = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    for (;;) {
      const int n = recv(socketOf(handle_), data, wanted, 0);
      if (n >= 0) return n;
      if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
      // A hang-up or error also ends the wait, and the next recv reports it.
      if (waitFor(handle_, POLLRDNORM, until) == 0) return -1;
    }
  }

  // True once the system has taken all the bytes. On false a part may already be sent, so
  // repeating the call could send that part twice.
  bool send(const char* data, std::size_t size, Clock::time_point until) override {
    while (size > 0) {
      const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
      const int n = ::send(socketOf(handle_), data, chunk, 0);
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return false;
      const short seen = waitFor(handle_, POLLWRNORM, until);
      if (seen == 0 || (seen & (POLLERR | POLLHUP))) return false;
    }
    return true;
  }

  // Also true on a hang-up or error, which a following receive then reports.
  bool readable(Clock::time_point until) override {
    return waitFor(handle_, POLLRDNORM, until) != 0;
  }

  bool writable(Clock::time_point until) override {
    const short seen = waitFor(handle_, POLLWRNORM, until);
    return (seen & POLLWRNORM) && !(seen & (POLLERR | POLLHUP));
  }

  void remoteAddress(std::string& ip, int& port) const override {
    sockaddr_in address{};
    int length = sizeof address;
    // On failure `ip` and `port` keep what the caller put there.
    if (getpeername(socketOf(handle_), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      addressOf(address, ip, port);
    }
  }

  void localAddress(std::string& ip, int& port) const override {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(socketOf(handle_), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      addressOf(address, ip, port);
    }
  }

  int handle() const override { return handle_; }

 private:
  int handle_;
};

// A listener's waits. Unlike Linux, Windows does not wake a thread blocked in accept() when
// the listener is shut down, so the accepting thread waits for either a connection or the
// listener's stop.
struct ListenerEvents {
  WSAEVENT connection = WSA_INVALID_EVENT;
  HANDLE stop = nullptr;
};

// Guards the map below, whose entries own their events until closeSocket.
std::mutex listenersLock;
std::map<int, ListenerEvents>& listeners() {
  static std::map<int, ListenerEvents> all;
  return all;
}

std::optional<ListenerEvents> eventsOf(int handle) {
  std::lock_guard hold(listenersLock);
  const auto found = listeners().find(handle);
  if (found == listeners().end()) return std::nullopt;
  return found->second;
}

}  // namespace

Result<Listener> listenOnLoopback(int port) {
  startWinsockOnce();
  const std::string where = "listen 127.0.0.1:" + std::to_string(port);
  const SOCKET handle = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return fail(where + ": cannot bind");
  // Windows' SO_REUSEADDR would let another program bind the same port and take a share of
  // the page's requests, token included; exclusive use forbids that.
  BOOL yes = TRUE;
  setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
  // Small, so that a body the server refuses unread stays with its sender.
  int receiveBuffer = kReceiveBuffer;
  setsockopt(handle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
             sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // getsockname writes the bound port back into `address`: asked for port 0, the system picks a
  // free one, and the Listener carries that number.
  if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(handle, kBacklog) != 0 ||
      getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(handle);
    return fail(where + ": cannot bind");
  }
  // The stop event is a manual-reset one: once set it stays set, so later calls of
  // acceptConnection return kShutDown as well.
  ListenerEvents events{.connection = WSACreateEvent(),
                        .stop = CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // WSAEventSelect also makes the listener non-blocking, so accept answers WSAEWOULDBLOCK instead
  // of holding the thread.
  if (events.connection == WSA_INVALID_EVENT || events.stop == nullptr ||
      WSAEventSelect(handle, events.connection, FD_ACCEPT) != 0) {
    if (events.connection != WSA_INVALID_EVENT) WSACloseEvent(events.connection);
    if (events.stop != nullptr) CloseHandle(events.stop);
    closesocket(handle);
    return fail(where + ": cannot bind");
  }
  std::lock_guard hold(listenersLock);
  listeners()[handleOf(handle)] = events;
  return Listener{.handle = handleOf(handle), .port = ntohs(address.sin_port)};
}

int acceptConnection(int listener) {
  const auto events = eventsOf(listener);
  if (!events) return kShutDown;
  for (;;) {
    // Looked at before each accept, so that a stop wins over connections still in the queue.
    if (WaitForSingleObject(events->stop, 0) == WAIT_OBJECT_0) return kShutDown;
    const SOCKET handle = accept(socketOf(listener), nullptr, nullptr);
    if (handle != INVALID_SOCKET) {
      // An accepted socket inherits the listener's event selection; it is read and written
      // with its own waits, non-blocking.
      WSAEventSelect(handle, nullptr, 0);
      u_long nonBlocking = 1;
      ioctlsocket(handle, FIONBIO, &nonBlocking);
      // A child process that inherited the handle would keep the connection open after
      // closeSocket.
      SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
      return handleOf(handle);
    }
    switch (WSAGetLastError()) {
      case WSAEWOULDBLOCK: {
        const HANDLE waits[] = {events->connection, events->stop};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        // The event stays signalled until reset, and the loop would spin. Resetting before the
        // next accept loses nothing, as a connection that came meanwhile is still queued.
        WSAResetEvent(events->connection);
        continue;
      }
      // These concern a single connection or a passing shortage, so the listener itself can go on.
      case WSAEINTR:
      case WSAECONNRESET:
      case WSAEMFILE:
      case WSAENOBUFS:
        return kRetry;
      default:
        return kShutDown;
    }
  }
}

// A handle found in the map is a listener and only gets its stop event set; another one is a
// connection and is shut both ways.
void shutdownSocket(int handle) {
  if (const auto events = eventsOf(handle)) {
    SetEvent(events->stop);
    return;
  }
  shutdown(socketOf(handle), SD_BOTH);
}

void stopReading(int handle) {
  shutdown(socketOf(handle), SD_RECEIVE);
}

void closeSocket(int handle) {
  {
    // The entry goes before the socket is closed: the system may reuse the number at once, and the
    // entry erased could then be a new listener's.
    std::lock_guard hold(listenersLock);
    const auto found = listeners().find(handle);
    if (found != listeners().end()) {
      WSACloseEvent(found->second.connection);
      CloseHandle(found->second.stop);
      listeners().erase(found);
    }
  }
  closesocket(socketOf(handle));
}

void finishRefusal(int handle, std::chrono::milliseconds within) {
  const SOCKET socket = socketOf(handle);
  // Tells the peer that the reply is complete. The socket stays open for the caller to close.
  shutdown(socket, SD_SEND);
  // Only the hang-up is waited for: nothing more of the body is read.
  WSAPOLLFD hangUp{};
  hangUp.fd = socket;
  // Hang-ups and errors are reported even when no events are asked for.
  hangUp.events = 0;
  WSAPoll(&hangUp, 1, static_cast<INT>(within.count()));
}

std::unique_ptr<ByteChannel> socketChannel(int handle) {
  return std::make_unique<SocketChannel>(handle);
}

}  // namespace tollivan::platform::loopback_socket
