// The kernel's socket table as port cleanup reads it: never more inodes than entries, and
// never the zero inode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "platform/linux/proc_net_tcp.h"

using tollivan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the port, so that ports other than 5200 are tried too.
  const int port = (data[0] << 8) | data[1];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto inodes = tollivan::platform::linux_proc::listeningSocketInodes(text, port);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  check(inodes.size() <= lines, "at most one inode per line");
  check(std::find(inodes.begin(), inodes.end(), 0UL) == inodes.end(), "no zero inode");
  return 0;
}
