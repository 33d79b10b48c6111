#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/duration.h"
#include "server/backend_contract.h"
#include "server/local_ip.h"
#include "server/port_probe.h"
#include "server/status.h"
#include "server/toolchain.h"

namespace tollivan {

namespace {

using namespace std::chrono_literals;

constexpr const char* kFreeTier = "free";
constexpr auto kAiTierLimit = 2s;
constexpr std::size_t kAiTierMaxBody = 1024 * 1024;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The AI tier the running backend reports, or "free" on any failure. The page polls
// this every 2 s, so the whole exchange must end within 2 s even when the backend
// accepts the connection and then stalls or trickles its answer.
std::string fetchAiTier() {
  httplib::Client client("127.0.0.1", kServerPort);
  // httplib's own limits bound each connect, read and write on their own, not the sum...
  client.set_connection_timeout(kAiTierLimit);
  client.set_read_timeout(kAiTierLimit);
  client.set_write_timeout(kAiTierLimit);

  // ...so a watchdog cuts the exchange once the whole limit has passed. Client::stop()
  // shuts the socket of a request in flight, which makes the blocked read fail at once.
  // It does nothing while the request has no socket yet, so it is repeated until the
  // request has given up.
  std::jthread watchdog([&client](std::stop_token finished) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    auto never = [] { return false; };
    wake.wait_for(lock, finished, kAiTierLimit, never);
    while (!finished.stop_requested()) {
      client.stop();
      wake.wait_for(lock, finished, 10ms, never);
    }
  });
  // The answer is a few bytes; whatever holds the port could send without end, and reading
  // stops past the cap, which counts as a failure.
  std::string received;
  const httplib::Result answer =
      client.Get(kAiTierPath, [&received](const char* data, size_t size) {
        if (size > kAiTierMaxBody - received.size()) return false;
        received.append(data, size);
        return true;
      });
  watchdog.request_stop();
  watchdog.join();

  // Any status is read: the backend reports its tier on error answers too.
  if (!answer) return kFreeTier;
  const nlohmann::json body = nlohmann::json::parse(received, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return kFreeTier;
  const auto tier = body.find("ai_tier");
  if (tier == body.end() || !tier->is_string()) return kFreeTier;
  std::string text = tier->get<std::string>();
  return text.empty() ? kFreeTier : text;
}

}  // namespace

std::string chooseLocalIP(const std::vector<platform::InterfaceAddress>& addresses) {
  std::string fallback;
  for (const auto& entry : addresses) {
    if (!entry.hasNetmask || entry.loopback || entry.family != platform::AddressFamily::IPv4) {
      continue;
    }
    const std::string& ip = entry.address;
    // Link-local addresses mean "no DHCP answer", never a reachable school address.
    if (startsWith(ip, "169.254.")) continue;
    // Plain text tests on purpose: "172." takes every 172.x address, not only 172.16/12.
    if (startsWith(ip, "192.168.") || startsWith(ip, "10.") || startsWith(ip, "172.")) return ip;
    if (fallback.empty()) fallback = ip;
  }
  return fallback.empty() ? kUnknownAddress : fallback;
}

}  // namespace tollivan

namespace tollivan::server {

ServerStatus Probes::GetStatus() const {
  ServerStatus status;
  const ServerState server = serverState_();
  status.IsRunning = server.running;
  // The same clock the supervisor stamps the start time with.
  if (server.running) {
    status.Uptime = formatUptime(std::chrono::system_clock::now() - server.startTime);
  }
  // The request runs without the lock: a stalled backend must not block a start or stop.
  if (status.IsRunning) status.AiTier = fetchAiTier();
  return status;
}

std::string Probes::GetLocalIP() const {
  const auto addresses = platform::interfaceAddresses();
  if (!addresses) return kUnknownAddress;
  return chooseLocalIP(*addresses);
}

DependencyStatus Probes::CheckDependencies() const {
  DependencyStatus status;
  // The same choice a start makes, so that the chip is ON exactly when a build could run.
  const GoChoice go =
      chooseGoToolchain(go_.backendDir ? go_.backendDir() : std::string(), go_.searchRoot);
  status.Go = go.go.has_value();
  const std::string warning = go.unmet() ? goTooOldMessage(go) : std::string();
  bool changed = false;
  {
    std::lock_guard lock(warnedMu_);
    changed = warning != warned_;
    warned_ = warning;
  }
  if (changed && !warning.empty() && go_.log) go_.log(warning);
  status.Postgres = checkPort("5432");
  status.Redis = checkPort("6379");
  status.Minio = checkPort("9000");
  return status;
}

}  // namespace tollivan::server
