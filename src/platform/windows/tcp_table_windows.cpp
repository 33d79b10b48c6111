/*
 * Picks the owners of listening sockets out of raw table bytes. One template serves both address
 * families, because each layout is a row count followed by fixed-size rows with the same field
 * names. Values are copied out, so the bytes need no particular alignment.
 */
#include "platform/windows/tcp_table.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <algorithm>
#include <cstring>

namespace tollivan::platform::windows {

namespace {

// The port sits in the low two bytes of its field, in network order.
int portOf(DWORD field) {
  // Port 5200 is 0x1450; its bytes 14 50 load as 0x5014 on a little-endian machine, and ntohs
  // turns that back.
  return ntohs(static_cast<u_short>(field & 0xFFFF));
}

template <class Table, class Row>
std::vector<unsigned long> read(std::span<const std::byte> bytes, int port) {
  std::vector<unsigned long> pids;
  constexpr std::size_t kRowsAt = offsetof(Table, table);
  // Keeps the copy of the count within the bytes and the subtraction below from wrapping around.
  if (bytes.size() < kRowsAt) return pids;
  DWORD count = 0;
  std::memcpy(&count, bytes.data(), sizeof count);
  const std::size_t room = (bytes.size() - kRowsAt) / sizeof(Row);
  for (std::size_t i = 0; i < std::min<std::size_t>(count, room); ++i) {
    Row row;
    std::memcpy(&row, bytes.data() + kRowsAt + i * sizeof(Row), sizeof row);
    if (row.dwState != MIB_TCP_STATE_LISTEN || portOf(row.dwLocalPort) != port) continue;
    if (std::find(pids.begin(), pids.end(), row.dwOwningPid) == pids.end()) {
      pids.push_back(row.dwOwningPid);
    }
  }
  return pids;
}

}  // namespace

std::vector<unsigned long> listenerPids(std::span<const std::byte> table, bool ipv6, int port) {
  return ipv6 ? read<MIB_TCP6TABLE_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(table, port)
              : read<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(table, port);
}

}  // namespace tollivan::platform::windows
