/*
 * Builds socket tables in memory and checks which process ids are read from them, so no real
 * socket or system call is involved. The row count is given apart from the rows, which lets a
 * table claim more than it holds.
 */
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "platform/windows/tcp_table.h"

namespace tollivan::platform::windows {
namespace {

// A table as GetExtendedTcpTable lays it out: the row count, then the rows.
template <class Row>
std::vector<std::byte> table(const std::vector<Row>& rows, DWORD claimed) {
  std::vector<std::byte> bytes(offsetof(MIB_TCPTABLE_OWNER_PID, table) + rows.size() * sizeof(Row));
  // The offset of the IPv4 layout is used for IPv6 rows too, which holds only while both are
  // equal.
  static_assert(offsetof(MIB_TCPTABLE_OWNER_PID, table) ==
                offsetof(MIB_TCP6TABLE_OWNER_PID, table));
  std::memcpy(bytes.data(), &claimed, sizeof claimed);
  // An empty vector may return a null pointer, which memcpy must not be given even for zero bytes.
  if (!rows.empty()) {
    std::memcpy(bytes.data() + offsetof(MIB_TCPTABLE_OWNER_PID, table), rows.data(),
                rows.size() * sizeof(Row));
  }
  return bytes;
}

MIB_TCPROW_OWNER_PID row4(DWORD state, int port, DWORD pid) {
  MIB_TCPROW_OWNER_PID row{};
  row.dwState = state;
  row.dwLocalAddr = htonl(INADDR_LOOPBACK);
  row.dwLocalPort = htons(static_cast<u_short>(port));
  row.dwOwningPid = pid;
  return row;
}

MIB_TCP6ROW_OWNER_PID row6(DWORD state, int port, DWORD pid) {
  MIB_TCP6ROW_OWNER_PID row{};
  row.dwState = state;
  row.ucLocalAddr[15] = 1;
  row.dwLocalPort = htons(static_cast<u_short>(port));
  row.dwOwningPid = pid;
  return row;
}

using Pids = std::vector<unsigned long>;

TEST(TcpTable, OnlyListenersOnThePortCountEachOnce) {
  const auto v4 = table<MIB_TCPROW_OWNER_PID>(
      {row4(MIB_TCP_STATE_LISTEN, 5200, 100), row4(MIB_TCP_STATE_LISTEN, 5201, 200),
       row4(MIB_TCP_STATE_ESTAB, 5200, 300), row4(MIB_TCP_STATE_LISTEN, 5200, 100),
       row4(MIB_TCP_STATE_LISTEN, 20500, 400), row4(MIB_TCP_STATE_LISTEN, 5200, 500)},
      6);
  // 200 is on another port, 300 is not listening and the second 100 is a repeat, which leaves 100
  // and 500 in row order.
  EXPECT_EQ(listenerPids(v4, false, 5200), (Pids{100, 500}));
  // 5200 with its two bytes swapped is 20500: the port is read in network order.
  EXPECT_EQ(listenerPids(v4, false, 20500), (Pids{400}));
  EXPECT_EQ(listenerPids(v4, false, 6379), Pids{});

  const auto v6 = table<MIB_TCP6ROW_OWNER_PID>(
      {row6(MIB_TCP_STATE_TIME_WAIT, 5200, 100), row6(MIB_TCP_STATE_LISTEN, 5200, 600)}, 2);
  EXPECT_EQ(listenerPids(v6, true, 5200), (Pids{600}));
}

TEST(TcpTable, ARowCountBeyondTheBytesIsReadAsFarAsTheyGo) {
  const auto claimsMore =
      table<MIB_TCPROW_OWNER_PID>({row4(MIB_TCP_STATE_LISTEN, 5200, 100)}, 1000);
  // The count says 1000, but the bytes have room for one row, and the smaller number wins.
  EXPECT_EQ(listenerPids(claimsMore, false, 5200), (Pids{100}));
  auto cut = table<MIB_TCP6ROW_OWNER_PID>({row6(MIB_TCP_STATE_LISTEN, 5200, 100)}, 1);
  // One byte short, the only row no longer fits: the division by the row size gives 0, so no part
  // of it is read.
  cut.pop_back();
  EXPECT_EQ(listenerPids(cut, true, 5200), Pids{});
  EXPECT_EQ(listenerPids({}, false, 5200), Pids{});
  // Unlike the empty span above, this table has its header, so the count is read and is 0.
  EXPECT_EQ(listenerPids(table<MIB_TCPROW_OWNER_PID>({}, 0), false, 5200), Pids{});
}

}  // namespace
}  // namespace tollivan::platform::windows
