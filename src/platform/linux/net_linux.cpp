/*
 * Checks whether a TCP port can be reached within a time limit, and lists the IP addresses of the
 * local interfaces. The check resolves the host and tries its addresses in turn, each with a
 * non-blocking connect that poll waits on. One steady-clock deadline runs through all of it, so
 * changes of the wall clock do not matter.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/net.h"

namespace tollivan::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll(), rounded up so that a sub-millisecond
// remainder still waits instead of spinning.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  // poll takes a negative timeout as no limit, so a deadline already passed must become 0, which
  // checks once without waiting.
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// One non-blocking connect attempt to `addr`, waiting at most until `deadline`.
bool connectsBefore(const addrinfo& addr, Clock::time_point deadline) {
  const int fd =
      ::socket(addr.ai_family, addr.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, addr.ai_protocol);
  if (fd < 0) return false;
  bool connected = false;
  if (::connect(fd, addr.ai_addr, addr.ai_addrlen) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    pollfd pfd{fd, POLLOUT, 0};
    for (;;) {
      // The time left is worked out anew on each round, so signals cannot lengthen the wait.
      const int ready = ::poll(&pfd, 1, millisecondsLeft(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) {
        int error = 0;
        socklen_t len = sizeof error;
        // A refused connection also wakes poll, so readiness alone proves nothing; SO_ERROR holds
        // the outcome, and 0 means connected.
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
      }
      break;
    }
  }
  ::close(fd);
  return connected;
}

}  // namespace

bool tcpConnects(const std::string& host, int port, std::chrono::milliseconds timeout) {
  // Taken before the lookup, so time spent resolving the name counts against the timeout.
  const auto deadline = Clock::now() + timeout;
  if (port < 0 || port > 65535) return false;

  addrinfo hints{};
  // Lets the lookup return both IPv4 and IPv6 addresses.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);

  // A name may resolve to several addresses; they share the one time budget.
  for (const addrinfo* addr = found; addr != nullptr; addr = addr->ai_next) {
    if (connectsBefore(*addr, deadline)) return true;
    if (Clock::now() >= deadline) break;
  }
  return false;
}

Result<std::vector<InterfaceAddress>> interfaceAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return fail(std::string("getifaddrs: ") + std::strerror(errno));
  }
  // Owns the list on every return path; the names and addresses in it are copied out before it is
  // freed.
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);

  std::vector<InterfaceAddress> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Link-layer (AF_PACKET) entries and interfaces without an address carry no IP.
    if (entry->ifa_addr == nullptr) continue;
    // An interface with several addresses gives one item for each of them.
    InterfaceAddress item;
    item.interfaceName = entry->ifa_name != nullptr ? entry->ifa_name : "";
    item.hasNetmask = entry->ifa_netmask != nullptr;
    char text[INET6_ADDRSTRLEN] = {};
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
      item.family = AddressFamily::IPv4;
      item.loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) continue;
      item.family = AddressFamily::IPv6;
      item.loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    } else {
      continue;
    }
    item.address = text;
    addresses.push_back(std::move(item));
  }
  return addresses;
}

}  // namespace tollivan::platform
