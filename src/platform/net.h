#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/error.h"

namespace tollivan::platform {

enum class AddressFamily { IPv4, IPv6 };

// One address of one network interface.
struct InterfaceAddress {
  std::string interfaceName;  // "eth0", "lo", ...
  AddressFamily family = AddressFamily::IPv4;
  std::string address;      // dotted decimal for IPv4, the usual text form for IPv6
  bool loopback = false;    // the address itself is a loopback address (127.0.0.0/8, ::1)
  bool hasNetmask = false;  // the entry carries a network prefix
};

// Whether a TCP connection to host:port opens within `timeout`. A refused connection
// answers at once; the connection is closed again before returning either way.
bool tcpConnects(const std::string& host, int port, std::chrono::milliseconds timeout);

// The IPv4 and IPv6 addresses of every network interface, in the order the OS lists them.
Result<std::vector<InterfaceAddress>> interfaceAddresses();

}  // namespace tollivan::platform
