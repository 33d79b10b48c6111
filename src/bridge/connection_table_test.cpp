#include "bridge/connection_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace tollivan::bridge {
namespace {

TEST(ConnectionTable, TheFirstTakenInGoesFirstWhateverOrderItsThreadStartsIn) {
  ConnectionTable table(2);
  std::vector<int> ended;
  const auto end = [&](int handle) { ended.push_back(handle); };
  const auto first = table.admit(10, end);
  const auto second = table.admit(11, end);
  ASSERT_TRUE(first && second);
  // The second connection's thread runs before the first's.
  table.awaitingHeaders(*second);
  table.awaitingHeaders(*first);
  ASSERT_TRUE(table.admit(12, end));
  EXPECT_EQ(ended, std::vector<int>{10});
}

TEST(ConnectionTable, AKeptConnectionWaitsAgainFromItsNextRequest) {
  ConnectionTable table(2);
  std::vector<int> ended;
  const auto end = [&](int handle) { ended.push_back(handle); };
  const auto kept = table.admit(10, end);
  const auto other = table.admit(11, end);
  table.headersArrived(*kept);
  table.headersArrived(*other);
  // The first connection answered and waits for its next request after the second did.
  table.awaitingHeaders(*other);
  table.awaitingHeaders(*kept);
  const auto third = table.admit(12, end);
  ASSERT_TRUE(third);
  EXPECT_EQ(ended, std::vector<int>{11});
  // A request in progress never gives way.
  table.headersArrived(*kept);
  table.headersArrived(*third);
  EXPECT_FALSE(table.admit(13, end));
}

}  // namespace
}  // namespace tollivan::bridge
