/*
 * Tests whether a TCP connection to a host can be made, and lists the addresses of the machine's
 * network interfaces. tcpConnects resolves the host and tries its addresses in turn through
 * connectsTo, which closes its socket again without sending data. interfaceAddresses reads the
 * adapter list into one buffer and turns its IPv4 and IPv6 entries into text. Both start Winsock
 * first, as the name lookup and the address conversion need it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs.
#include <iphlpapi.h>

#include <memory>
#include <mutex>

#include "platform/net.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

// Winsock counts its startups per process, so a further one elsewhere does not clash with this.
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
  // Non-blocking, so that the poll below sets the waiting time and not the system's own connect
  // time-out.
  ioctlsocket(handle, FIONBIO, &nonBlocking);
  bool connected = connect(handle, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0;
  if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
    WSAPOLLFD watched{.fd = handle, .events = POLLWRNORM, .revents = 0};
    // A refused connection shows as an error at once, not after the time-out.
    if (WSAPoll(&watched, 1, static_cast<int>(timeout.count())) > 0 &&
        (watched.revents & POLLWRNORM) && !(watched.revents & (POLLERR | POLLHUP))) {
      // Being writable is not taken as success by itself: SO_ERROR holds the outcome of the
      // connect, 0 when it worked.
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
  // The time-out counts per address: with 500 ms and two silent addresses the loop takes about a
  // second, the name lookup not included.
  for (const addrinfo* address = found; address != nullptr && !connected;
       address = address->ai_next) {
    connected = connectsTo(*address, timeout);
  }
  freeaddrinfo(found);
  return connected;
}

Result<std::vector<InterfaceAddress>> interfaceAddresses() {
  startWinsockOnce();
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
  // The list can grow between asking its size and reading it: a few tries.
  ULONG size = 16 * 1024;
  std::unique_ptr<char[]> buffer;
  // Starts as an overflow so that the loop is entered. A call that finds the buffer too small
  // writes the needed size into `size` for the next try.
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer = std::make_unique<char[]>(size);
    result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
  }
  if (result == ERROR_NO_DATA) return std::vector<InterfaceAddress>{};
  if (result != ERROR_SUCCESS) {
    return fail("the network interfaces' addresses: error " + std::to_string(result));
  }
  std::vector<InterfaceAddress> out;
  // The entries and their strings lie inside `buffer`, which must outlive this loop. An adapter
  // with several addresses gives one result for each.
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter != nullptr;
       adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const SOCKADDR* socket = unicast->Address.lpSockaddr;
      if (socket == nullptr || (socket->sa_family != AF_INET && socket->sa_family != AF_INET6)) {
        continue;
      }
      wchar_t text[INET6_ADDRSTRLEN + 16] = {};
      DWORD length = static_cast<DWORD>(std::size(text));
      // An address that cannot be turned into text is left out and the rest are still listed.
      if (WSAAddressToStringW(const_cast<SOCKADDR*>(socket), unicast->Address.iSockaddrLength,
                              nullptr, text, &length) != 0) {
        continue;
      }
      InterfaceAddress address;
      address.interfaceName = adapter->AdapterName != nullptr ? adapter->AdapterName : "";
      address.family = socket->sa_family == AF_INET ? AddressFamily::IPv4 : AddressFamily::IPv6;
      address.address = windows::narrow(text);
      // An IPv6 address's text may carry its scope ("fe80::1%12"), which the rest never shows.
      if (const auto percent = address.address.find('%'); percent != std::string::npos) {
        address.address.resize(percent);
      }
      address.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK ||
                         address.address.starts_with("127.") || address.address == "::1";
      address.hasNetmask = unicast->OnLinkPrefixLength != 0;
      out.push_back(std::move(address));
    }
  }
  return out;
}

}  // namespace tollivan::platform
