/*
 * Picks the listening sockets on one port out of the kernel's TCP table text. listeningSockets
 * cuts the text into lines, splits them with fields and reads the needed columns with parseNumber;
 * a line that fails a step is skipped. listeningSocketInodes runs the same search and keeps only
 * the inodes.
 */
#include "platform/linux/proc_net_tcp.h"

#include <charconv>

namespace tollivan::platform::linux_proc {

namespace {

// The kernel's state number for a listening socket.
constexpr unsigned kTcpListen = 0x0A;

// The views point into `line`, so its text must outlive them. A run of blanks counts as one
// separator.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

template <class T>
bool parseNumber(std::string_view text, int base, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // from_chars stops at the first character that is no digit, so the end is checked too: "12x" is
  // rejected, not read as 12.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::vector<unsigned long> listeningSocketInodes(std::string_view procNetTcp, int port) {
  std::vector<unsigned long> inodes;
  for (const ListeningSocket& socket : listeningSockets(procNetTcp, port)) {
    inodes.push_back(socket.inode);
  }
  return inodes;
}

std::vector<ListeningSocket> listeningSockets(std::string_view procNetTcp, int port) {
  std::vector<ListeningSocket> sockets;
  while (!procNetTcp.empty()) {
    const std::size_t end = procNetTcp.find('\n');
    std::string_view line = procNetTcp.substr(0, end);
    procNetTcp = end == std::string_view::npos ? std::string_view{} : procNetTcp.substr(end + 1);

    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
    const auto f = fields(line);
    // The inode is f[9], so ten fields are the least a usable line has.
    if (f.size() < 10) continue;
    const std::string_view local = f[1];
    const std::size_t colon = local.rfind(':');
    // The header line has enough fields but no colon here, so it drops out at this point.
    if (colon == std::string_view::npos) continue;
    unsigned localPort = 0;
    unsigned state = 0;
    unsigned long inode = 0;
    unsigned uid = 0;
    if (!parseNumber(f[7], 10, uid)) continue;
    // The port is hexadecimal: "0100007F:1450" gives 0x1450, which is 5200.
    if (!parseNumber(local.substr(colon + 1), 16, localPort)) continue;
    if (!parseNumber(f[3], 16, state)) continue;
    if (!parseNumber(f[9], 10, inode)) continue;
    if (state == kTcpListen && static_cast<int>(localPort) == port && inode != 0) {
      sockets.push_back({inode, uid});
    }
  }
  return sockets;
}

}  // namespace tollivan::platform::linux_proc
