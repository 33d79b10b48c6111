#pragma once

#include <string_view>
#include <vector>

namespace tollivan::platform::linux_proc {

// The socket inodes of listening sockets on `port` in the text of /proc/net/tcp or
// /proc/net/tcp6. Lines that do not read as a socket entry are skipped.
std::vector<unsigned long> listeningSocketInodes(std::string_view procNetTcp, int port);

// A listening socket with the user that owns it.
struct ListeningSocket {
  unsigned long inode = 0;
  unsigned uid = 0;
  bool operator==(const ListeningSocket&) const = default;
};
std::vector<ListeningSocket> listeningSockets(std::string_view procNetTcp, int port);

}  // namespace tollivan::platform::linux_proc
