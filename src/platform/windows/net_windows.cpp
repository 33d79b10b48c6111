#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "platform/net.h"
#include "platform/windows/not_yet.h"

namespace tollivan::platform {

namespace {

void startWinsockOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

bool connectsTo(const addrinfo& address, std::chrono::milliseconds timeout) {
  const SOCKET handle = WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol,
                                   nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return false;
  u_long nonBlocking = 1;
  ioctlsocket(handle, FIONBIO, &nonBlocking);
  bool connected = connect(handle, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0;
  if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
    WSAPOLLFD watched{.fd = handle, .events = POLLWRNORM, .revents = 0};
    // A refused connection shows as an error at once, not after the time-out.
    if (WSAPoll(&watched, 1, static_cast<int>(timeout.count())) > 0 &&
        (watched.revents & POLLWRNORM) && !(watched.revents & (POLLERR | POLLHUP))) {
      int error = 0;
      int length = sizeof error;
      connected =
          getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
          error == 0;
    }
  }
  closesocket(handle);
  return connected;
}

}  // namespace

bool tcpConnects(const std::string& host, int port, std::chrono::milliseconds timeout) {
  startWinsockOnce();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  for (const addrinfo* address = found; address != nullptr && !connected;
       address = address->ai_next) {
    connected = connectsTo(*address, timeout);
  }
  freeaddrinfo(found);
  return connected;
}

Result<std::vector<InterfaceAddress>> interfaceAddresses() {
  return windows::notAvailableYet("the network interfaces' addresses");
}

}  // namespace tollivan::platform
