#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/net.h"

namespace tollivan::platform {
namespace {

// Every address the system lists comes back in a text that reads as an address of its family,
// without an IPv6 scope, and the loopback interface's as loopback.
TEST(InterfaceAddresses, ListsTheSystemsAddressesInTheirTextForm) {
  const auto addresses = interfaceAddresses();
  ASSERT_TRUE(addresses) << addresses.error().text();
  ASSERT_FALSE(addresses->empty());
  bool sawLoopback = false;
  for (const InterfaceAddress& address : *addresses) {
    unsigned char bytes[16];
    const int family = address.family == AddressFamily::IPv4 ? AF_INET : AF_INET6;
    EXPECT_EQ(inet_pton(family, address.address.c_str(), bytes), 1) << address.address;
    EXPECT_EQ(address.address.find('%'), std::string::npos) << address.address;
    if (address.address == "127.0.0.1") {
      sawLoopback = true;
      EXPECT_TRUE(address.loopback);
    }
  }
  EXPECT_TRUE(sawLoopback);
}

}  // namespace
}  // namespace tollivan::platform
