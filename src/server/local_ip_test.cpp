/*
 * Checks how one address is picked from a list of interfaces, using made-up entries instead of the
 * machine's own. Small builders fill in the flags that the choice depends on, and a table pairs
 * each list with its expected answer. One loop runs the whole table, so a new rule needs only a
 * new row.
 */
#include "server/local_ip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tollivan {
namespace {

using platform::AddressFamily;
using platform::InterfaceAddress;

InterfaceAddress v4(std::string address) {
  return {"eth0", AddressFamily::IPv4, std::move(address), false, true};
}
InterfaceAddress loopback(std::string address) {
  return {"lo", AddressFamily::IPv4, std::move(address), true, true};
}
InterfaceAddress v6(std::string address) {
  return {"eth0", AddressFamily::IPv6, std::move(address), false, true};
}
InterfaceAddress withoutNetmask(std::string address) {
  return {"tun0", AddressFamily::IPv4, std::move(address), false, false};
}

struct LocalIPCase {
  const char* name;
  std::vector<InterfaceAddress> addresses;
  std::string expected;
};

TEST(LocalIP, ChoosesTheSchoolNetworkAddress) {
  const LocalIPCase cases[] = {
      {"private wins over an earlier public address",
       {loopback("127.0.0.1"), v4("203.0.113.7"), v4("10.0.0.5")},
       "10.0.0.5"},
      {"public address when no private one",
       {v4("203.0.113.7"), v4("198.51.100.2")},
       "203.0.113.7"},
      {"link-local alone is unknown",
       {loopback("127.0.0.1"), v4("169.254.10.20")},
       kUnknownAddress},
      {"link-local is never returned", {v4("169.254.10.20"), v4("203.0.113.7")}, "203.0.113.7"},
      {"loopback is skipped", {loopback("127.0.0.1")}, kUnknownAddress},
      {"loopback flag counts, not the text", {loopback("10.1.1.1"), v4("8.8.8.8")}, "8.8.8.8"},
      {"IPv6 is skipped", {v6("fd00::1"), v6("2001:db8::1"), v4("192.168.0.9")}, "192.168.0.9"},
      {"first private address wins",
       {v4("192.168.1.10"), v4("10.0.0.5"), v4("172.16.0.1")},
       "192.168.1.10"},
      {"172. is a plain text test", {v4("8.8.8.8"), v4("172.200.1.1")}, "172.200.1.1"},
      {"entries without a netmask are skipped",
       {withoutNetmask("10.8.0.1"), v4("203.0.113.7")},
       "203.0.113.7"},
      {"nothing at all", {}, kUnknownAddress},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the name tells which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(chooseLocalIP(c.addresses), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tollivan
