/*
 * Runs startLocalInfra against shell scripts standing in for the Redis, MinIO and systemctl
 * programs, all inside a temporary home, and judges it by what they leave behind. A script writes
 * its arguments to a file beside itself, so a test learns whether a program was started and how.
 * run() swaps in the test ports and returns the reported lines, whose order shows the order of the
 * starts. Directly started programs run in the background, so their files are waited for;
 * systemctl calls are read as soon as run() is back.
 */
#include "provision/local_infra.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/file_write.h"
#include "provision/minio_service.h"
#include "server/port_probe.h"
#include "test_locations.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;

// A stand-in program that records its arguments in `<name>.started` beside itself.
fs::path fakeProgram(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  const fs::path program = dir / name;
  // Written whole and renamed, so that a reader who sees the file sees its line.
  std::ofstream(program)
      << "#!/bin/sh\necho \"$@\" > \"$0.started.part\" && mv \"$0.started.part\" \"$0.started\"\n";
  // The temporary stream above is closed at the end of its statement; a script still open for
  // writing could not be executed.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// Gives the first line without its line break, or an empty text when the file is missing.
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
    // A service whose port answers is not started, so a taken port would change the expected
    // lines. A fatal failure here also keeps the test body from running.
    ASSERT_FALSE(checkPort(kRedisPort) || checkPort(kMinioPort)) << "test ports are taken";
  }
  std::vector<std::string> run(LocalInfraPaths paths, const ServiceControl& services = {}) {
    // `paths` is a copy, so the caller's ports stay as they were.
    paths.redisPort = kRedisPort;
    paths.minioPort = kMinioPort;
    std::vector<std::string> lines;
    // The callback holds a reference to the local `lines`, so it must not be called after
    // startLocalInfra returns.
    startLocalInfra(
        paths, services, [&](const std::string& line) { lines.push_back(line); },
        std::chrono::milliseconds(0));
    return lines;
  }
  // A systemctl that appends its arguments, one call a line, to `systemctl.calls` and ends
  // with `status`.
  ServiceControl recordingSystemd(int status) {
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    // $0 is the path the script was called by, so the calls land in bin/systemctl.calls. They add
    // up over several run()s of one test.
    std::ofstream(bin / "systemctl")
        << "#!/bin/sh\necho \"$@\" >> \"$0.calls\"\nexit " << status << "\n";
    fs::permissions(bin / "systemctl", fs::perms::owner_all);
    return {.systemd = true,
            .systemctl = (bin / "systemctl").string(),
            .unitDir = (home.path() / "units").string()};
  }
  std::string systemctlCalls() {
    std::ifstream in(home.path() / "bin" / "systemctl.calls");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // GoogleTest builds a new fixture for each test, so no unit, script or record carries over to
  // the next.
  testing_support::TempDir home;
};

TEST_F(LocalInfraTest, StartsBothInstalledServicesRedisFirst) {
  const fs::path bin = home.path() / ".local" / "bin";
  fakeProgram(bin, "redis-server");
  fakeProgram(bin, "minio");
  const LocalInfraPaths paths = findLocalInfra(home.path().string());
  EXPECT_EQ(paths.minioDataDir, (home.path() / "minio_data").string());

  // Without a ServiceControl the programs are started directly, which the first line announces.
  EXPECT_EQ(run(paths),
            (std::vector<std::string>{
                "ℹ️ [DASHBOARD] systemd가 없어 Redis와 MinIO를 서비스 대신 직접 "
                "실행합니다.",
                "🔄 [DASHBOARD] 백그라운드 Redis 서버를 연동 구동합니다...",
                "🔄 [DASHBOARD] 백그라운드 MinIO 스토리지 서버를 연동 구동합니다...",
            }));
  // Both listen on the loopback address only.
  ASSERT_TRUE(eventually([&] { return fs::exists(bin / "minio.started"); }));
  // The service port follows run()'s 19000, while the console port is 9001 whatever the paths say.
  EXPECT_EQ(readFile(bin / "minio.started"), std::string("server --address 127.0.0.1:") +
                                                 kMinioPort + " --console-address 127.0.0.1:9001 " +
                                                 paths.minioDataDir);
  ASSERT_TRUE(eventually([&] { return fs::exists(bin / "redis-server.started"); }));
  EXPECT_EQ(readFile(bin / "redis-server.started"),
            std::string("--bind 127.0.0.1 --port ") + kRedisPort);
}

TEST_F(LocalInfraTest, WithSystemdTheServicesAreStartedAndTheMinioUnitWrittenOnce) {
  const fs::path bin = home.path() / ".local" / "bin";
  // The Redis path need not exist: with systemd it only marks Redis as installed, and the start
  // goes through systemctl.
  const LocalInfraPaths paths{"/usr/bin/redis-server", fakeProgram(bin, "minio").string(),
                              (home.path() / "minio_data").string()};
  const ServiceControl services = recordingSystemd(0);
  const std::vector<std::string> expected{
      "🔄 [DASHBOARD] 백그라운드 Redis 서버를 연동 구동합니다...",
      "🔄 [DASHBOARD] 백그라운드 MinIO 스토리지 서버를 연동 구동합니다...",
  };
  EXPECT_EQ(run(paths, services), expected);
  // The second run reports the same lines but finds its unit already written, hence the single
  // daemon-reload among five calls.
  EXPECT_EQ(run(paths, services), expected);
  // The user's manager reloads only when the unit was new.
  EXPECT_EQ(systemctlCalls(),
            "start --no-ask-password redis-server.service\n"
            "--user daemon-reload\n"
            "--user start narveli-minio.service\n"
            "start --no-ask-password redis-server.service\n"
            "--user start narveli-minio.service\n");
  EXPECT_FALSE(fs::exists(bin / "minio.started"));
  const std::string unit = readWholeFile(services.unitDir + "/narveli-minio.service").value_or("");
  // The unit names port 9000 although run() passed 19000, so the unit's address does not follow
  // paths.minioPort.
  EXPECT_NE(unit.find("\nExecStart=\"" + paths.minioProgram +
                      "\" server --address 127.0.0.1:9000 --console-address 127.0.0.1:9001 \"" +
                      paths.minioDataDir + "\"\n"),
            std::string::npos)
      << unit;
}

TEST_F(LocalInfraTest, TheMinioUnitPassesSystemdsOwnCheck) {
  // Blanks, a percent sign and a dollar sign: systemd would expand or split them.
  const fs::path dir = home.path() / "교사 PC" / "100% $HOME";
  const fs::path minio = fakeProgram(dir, "minio");
  // Quotes and a backslash are accepted in the data directory, while a quote in the program path
  // makes the call below return false.
  ASSERT_TRUE(writeMinioUnit((home.path() / "units").string(), minio.string(),
                             (dir / "data \"q\" \\ $HOME").string()));
  // A program path systemd refuses to run gives no unit (the program is started directly).
  EXPECT_FALSE(
      writeMinioUnit((home.path() / "other").string(), (dir / "q\"uote").string(), dir.string()));
  const fs::path runtime = home.path() / "runtime";
  fs::create_directories(runtime);
  // The single quotes guard the paths from the shell, and 2>&1 brings the warnings into `output`
  // as well.
  const std::string command = "XDG_RUNTIME_DIR='" + runtime.string() +
                              "' systemd-analyze verify --user '" +
                              (home.path() / "units" / "narveli-minio.service").string() + "' 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << output;
  // The check can warn and still end with 0, so silence is required too.
  EXPECT_EQ(output, "");
}

// systemctl ends with 1 here, so the failed daemon-reload is its last call: no start of the unit
// is tried, and MinIO is run directly. The empty Redis path explains why no call names Redis.
TEST_F(LocalInfraTest, AServiceThatCannotStartFallsBackToTheUsersOwnProcess) {
  const fs::path bin = home.path() / ".local" / "bin";
  const LocalInfraPaths paths{"", fakeProgram(bin, "minio").string(),
                              (home.path() / "minio_data").string()};
  run(paths, recordingSystemd(1));
  EXPECT_EQ(systemctlCalls(), "--user daemon-reload\n");
  ASSERT_TRUE(eventually([&] { return fs::exists(bin / "minio.started"); }));
}

TEST_F(LocalInfraTest, MissingProgramsAreSkippedSilently) {
  // With neither program present even the line about the missing systemd is left out.
  EXPECT_TRUE(run(LocalInfraPaths{"", "", (home.path() / "minio_data").string()}).empty());
}

TEST_F(LocalInfraTest, AnAnsweringPortStartsNothingForThatService) {
  const fs::path bin = home.path() / ".local" / "bin";
  fakeProgram(bin, "redis-server");
  fakeProgram(bin, "minio");
  auto holder = testing_support::startPeer(test_locations::testPeer, {"listen", kMinioPort});
  const auto lines = run(findLocalInfra(home.path().string()));
  // Ended before the checks, so that the port is free again for the next test's SetUp.
  holder->killTree();
  (void)holder->wait();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ℹ️ [DASHBOARD] systemd가 없어 Redis와 MinIO를 서비스 대신 "
                       "직접 실행합니다.",
                       "🔄 [DASHBOARD] 백그라운드 Redis 서버를 연동 구동합니다..."}));
  ASSERT_TRUE(eventually([&] { return fs::exists(bin / "redis-server.started"); }));
  EXPECT_FALSE(fs::exists(bin / "minio.started"));
}

}  // namespace
}  // namespace tollivan
