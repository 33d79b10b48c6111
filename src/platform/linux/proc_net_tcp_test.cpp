/*
 * Feeds small socket tables to listeningSocketInodes, asks for port 5200 and compares the inodes
 * that come back, including tables with broken or unfinished lines.
 */
#include "platform/linux/proc_net_tcp.h"

#include <gtest/gtest.h>

namespace tollivan::platform::linux_proc {
namespace {

// Put before the rows of several cases, so they also show that a header line yields no socket.
constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

TEST(ProcNetTcp, FindsOnlyListenersOnThePort) {
  struct Case {
    const char* name;
    std::string table;
    std::vector<unsigned long> inodes;
  };
  // State 0A marks a listener and 01 an established connection. The client row has 5200 only in
  // the remote column, which shows that the local address alone counts; 18EB is port 6379. The
  // garbled lines have too few fields. The last row has exactly ten, the least the parser accepts,
  // and ends without a newline.
  const std::vector<Case> cases{
      {"listener on 5200 (0x1450)",
       std::string(kHeader) +
           "   0: 0100007F:1450 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 "
           "       0 4242 1 0000000000000000 100 0 0 10 0\n",
       {4242}},
      {"established connection from 5200 is no listener",
       std::string(kHeader) +
           "   1: 0100007F:1450 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0 "
           "       0 777 1 0000000000000000 20 4 30 10 -1\n",
       {}},
      {"client connected to 5200 is no listener",
       std::string(kHeader) +
           "   2: 0100007F:D431 0100007F:1450 01 00000000:00000000 00:00000000 00000000     0 "
           "       0 778 1 0000000000000000 20 4 30 10 -1\n",
       {}},
      {"listener on another port",
       std::string(kHeader) +
           "   3: 00000000:18EB 00000000:0000 0A 00000000:00000000 00:00000000 00000000   106 "
           "       0 999 1 0000000000000000 100 0 0 10 0\n",
       {}},
      {"IPv6 listener on 5200",
       std::string("  sl  local_address                         remote_address ...\n") +
           "   0: 00000000000000000000000000000000:1450 00000000000000000000000000000000:0000 0A "
           "00000000:00000000 00:00000000 00000000     0        0 31337 1 0000000000000000 100 "
           "0 0 10 0\n",
       {31337}},
      {"truncated and garbled lines", "   0: 0100007F:1450 00000000:0000 0A\nxx:yy zz\n\n", {}},
      {"no line end at the end",
       "   0: 0100007F:1450 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 55",
       {55}},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the name tells which one
    // failed.
    EXPECT_EQ(listeningSocketInodes(c.table, 5200), c.inodes) << c.name;
  }
}

}  // namespace
}  // namespace tollivan::platform::linux_proc
