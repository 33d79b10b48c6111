#include "server/port_cleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "server/port_probe.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::startPeer;

TEST(PortCleanup, EndsListenersAndServerProgramsButNotClients) {
  testing_support::TempDir dir;
  // A copy of the peer under the server program's name: it must end by its name alone.
  const fs::path namedCopy = dir.path() / "api-server";
  fs::copy_file(TOLLIVAN_TEST_PEER, namedCopy);

  auto listener = startPeer(TOLLIVAN_TEST_PEER, {"listen", "5200"});
  auto client = startPeer(TOLLIVAN_TEST_PEER, {"connect", "5200"});
  auto named = startPeer(namedCopy.string(), {"sleep"});
  auto bystander = startPeer(TOLLIVAN_TEST_PEER, {"sleep"});
  ASSERT_TRUE(checkPort("5200"));

  killPort5200();

  EXPECT_FALSE(listener->wait());
  EXPECT_FALSE(named->wait());
  EXPECT_FALSE(checkPort("5200"));
  EXPECT_TRUE(testing_support::isAlive(client->pid()));
  EXPECT_TRUE(testing_support::isAlive(bystander->pid()));
  client->killTree();
  bystander->killTree();
  (void)client->wait();
  (void)bystander->wait();
}

TEST(PortCleanup, ReturnsWhenThereIsNothingToEnd) {
  ASSERT_FALSE(checkPort("5200"));
  killPort5200();
  waitForPortCleared();
  EXPECT_FALSE(checkPort("5200"));
}

}  // namespace
}  // namespace tollivan
