#include "server/port_cleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "server/port_probe.h"
#include "test_locations.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::startPeer;

TEST(PortCleanup, EndsListenersAndTheTreesOwnServerButNotClientsOrNamesakes) {
  testing_support::TempDir dir;
  // Copies of the peer under the server program's name: the backend tree's own must end by
  // its file alone, another program of the same name elsewhere must not.
  const fs::path backend = dir.path() / "backend";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(backend);
  fs::create_directories(elsewhere);
  fs::copy_file(test_locations::testPeer, backend / "api-server");
  fs::copy_file(test_locations::testPeer, elsewhere / "api-server");

  auto listener = startPeer(test_locations::testPeer, {"listen", "5200"});
  auto client = startPeer(test_locations::testPeer, {"connect", "5200"});
  auto ours = startPeer((backend / "api-server").string(), {"sleep"});
  auto namesake = startPeer((elsewhere / "api-server").string(), {"sleep"});
  auto bystander = startPeer(test_locations::testPeer, {"sleep"});
  ASSERT_TRUE(checkPort("5200"));

  // The tree named the way a caller may name it, through a path that is not canonical.
  killPort5200((dir.path() / "elsewhere" / ".." / "backend").string());

  EXPECT_FALSE(listener->wait());
  EXPECT_FALSE(ours->wait());
  EXPECT_FALSE(checkPort("5200"));
  for (auto* survivor : {client.get(), namesake.get(), bystander.get()}) {
    EXPECT_TRUE(testing_support::isAlive(survivor->pid()));
    survivor->killTree();
    (void)survivor->wait();
  }
}

TEST(PortCleanup, ReturnsWhenThereIsNothingToEnd) {
  ASSERT_FALSE(checkPort("5200"));
  killPort5200("");
  waitForPortCleared();
  EXPECT_FALSE(checkPort("5200"));
}

}  // namespace
}  // namespace tollivan
