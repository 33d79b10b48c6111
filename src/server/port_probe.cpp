#include "server/port_probe.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "platform/net.h"
#include "server/backend_contract.h"

namespace tollivan {

namespace {

using namespace std::chrono_literals;

constexpr const char* kLocalHost = "127.0.0.1";

}  // namespace

bool checkPort(const std::string& port) {
  int number = 0;
  const char* end = port.data() + port.size();
  const auto [rest, error] = std::from_chars(port.data(), end, number);
  if (port.empty() || error != std::errc() || rest != end || number < 0 || number > 65535) {
    return false;
  }
  return platform::tcpConnects(kLocalHost, number, 500ms);
}

void waitForPortCleared() {
  // Bounded so that a holder we could not end delays a start by about 1.4 s at most; the
  // server's own failure to listen then shows in its output.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (!platform::tcpConnects(kLocalHost, kServerPort, 20ms)) return;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace tollivan
