#pragma once

#include <cstddef>
#include <span>
#include <vector>

// The tables GetExtendedTcpTable fills (TCP_TABLE_OWNER_PID_*), read apart from the call so
// that recorded tables can be read too.
namespace tollivan::platform::windows {

// The owning process ids of the listening sockets on `port` in a MIB_TCPTABLE_OWNER_PID
// (IPv4) or MIB_TCP6TABLE_OWNER_PID (IPv6) as the system wrote it. A table that claims more
// rows than its bytes hold is read as far as its bytes go; each id is listed once.
std::vector<unsigned long> listenerPids(std::span<const std::byte> table, bool ipv6, int port);

}  // namespace tollivan::platform::windows
