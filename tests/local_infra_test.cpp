#include "provision/local_infra.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/port_probe.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;

// A stand-in program that records its arguments in `<name>.started` beside itself.
fs::path fakeProgram(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  const fs::path program = dir / name;
  std::ofstream(program) << "#!/bin/sh\necho \"$@\" > \"$0.started\"\n";
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// Ports of their own, so that a Redis or MinIO that really runs here changes nothing; below
// the range the kernel hands out for outgoing connections, so that no other test's client
// socket can be holding one of them.
constexpr const char* kRedisPort = "16379";
constexpr const char* kMinioPort = "19000";

class LocalInfraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(checkPort(kRedisPort) || checkPort(kMinioPort)) << "test ports are taken";
  }
  std::vector<std::string> run(LocalInfraPaths paths) {
    paths.redisPort = kRedisPort;
    paths.minioPort = kMinioPort;
    std::vector<std::string> lines;
    startLocalInfra(
        paths, [&](const std::string& line) { lines.push_back(line); },
        std::chrono::milliseconds(0));
    return lines;
  }
  testing_support::TempDir home;
};

TEST_F(LocalInfraTest, StartsBothInstalledServicesRedisFirst) {
  const fs::path bin = home.path() / ".local" / "bin";
  fakeProgram(bin, "redis-server");
  fakeProgram(bin, "minio");
  const LocalInfraPaths paths = findLocalInfra(home.path().string());
  EXPECT_EQ(paths.minioDataDir, (home.path() / "minio_data").string());

  EXPECT_EQ(run(paths), (std::vector<std::string>{
                            "🔄 [DASHBOARD] 백그라운드 Redis 서버를 연동 구동합니다...",
                            "🔄 [DASHBOARD] 백그라운드 MinIO 스토리지 서버를 연동 구동합니다...",
                        }));
  ASSERT_TRUE(eventually([&] { return fs::exists(bin / "minio.started"); }));
  EXPECT_EQ(readFile(bin / "minio.started"), "server " + paths.minioDataDir);
  ASSERT_TRUE(eventually([&] { return fs::exists(bin / "redis-server.started"); }));
  EXPECT_EQ(readFile(bin / "redis-server.started"), "");
}

TEST_F(LocalInfraTest, MissingProgramsAreSkippedSilently) {
  EXPECT_TRUE(run(LocalInfraPaths{"", "", (home.path() / "minio_data").string()}).empty());
}

TEST_F(LocalInfraTest, AnAnsweringPortStartsNothingForThatService) {
  const fs::path bin = home.path() / ".local" / "bin";
  fakeProgram(bin, "redis-server");
  fakeProgram(bin, "minio");
  auto holder = testing_support::startPeer(TOLLIVAN_TEST_PEER, {"listen", kMinioPort});
  const auto lines = run(findLocalInfra(home.path().string()));
  holder->killTree();
  (void)holder->wait();
  EXPECT_EQ(lines,
            std::vector<std::string>{"🔄 [DASHBOARD] 백그라운드 Redis 서버를 연동 구동합니다..."});
  ASSERT_TRUE(eventually([&] { return fs::exists(bin / "redis-server.started"); }));
  EXPECT_FALSE(fs::exists(bin / "minio.started"));
}

}  // namespace
}  // namespace tollivan
