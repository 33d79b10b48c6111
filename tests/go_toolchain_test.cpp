// Which Go builds the backend. The substitute backend asks for Go 1.22, newer than Debian
// 12's own 1.19: with only 1.19 installed the Go chip is OFF and a start stops before the
// build, both saying why; with bookworm-backports' 1.23 beside it the backend builds with
// that one and runs, and the go command never fetches a toolchain of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_lines.h"
#include "platform/environment.h"
#include "server/port_probe.h"
#include "server/status.h"
#include "server/supervisor.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::ScopedEnv;

const fs::path kOldGo = "/usr/lib/go-1.19";

class GoToolchain : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::getEnv("GOCACHE").empty()) {
      platform::setEnv("GOCACHE", (fs::temp_directory_path() / "tollivan-test-gocache").string());
    }
    ASSERT_TRUE(fs::exists(kOldGo / "bin" / "go")) << "Debian's golang-1.19-go is not installed";
    backend = testing_support::copyBackendFixture(dir.path());
    ASSERT_FALSE(checkPort("5200")) << "something else holds port 5200";
  }

  // The log lines without their time stamps.
  std::vector<std::string> messages() { return testing_support::unstampedLines(log); }
  bool logHas(const std::string& text) { return testing_support::logHolds(log, text); }

  server::Supervisor::Deps deps(const std::string& searchRoot) {
    return {
        .log = log,
        .backendDir = [this] { return backend.string(); },
        .stateDir = (dir.path() / "state").string(),
        .goSearchRoot = searchRoot,
    };
  }
  server::GoCheck goCheck(const std::string& searchRoot) {
    return {
        .backendDir = [this] { return backend.string(); },
        .log = [this](const std::string& m) { log.emit(m); },
        .searchRoot = searchRoot,
    };
  }

  testing_support::TempDir dir;
  fs::path backend;
  server::DashboardLog log;
};

TEST_F(GoToolchain, OnlyAnOlderGoTurnsTheChipOffAndStopsTheStartBeforeTheBuild) {
  // /usr/local/go is looked at whatever the root, and the test cannot hide it.
  if (fs::exists("/usr/local/go/bin/go")) GTEST_SKIP() << "a Go is installed in /usr/local/go";
  // Debian's 1.19 is all there is: in the search root, on the PATH, nowhere else.
  const fs::path root = dir.path() / "lib";
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(root);
  fs::create_directories(bin);
  fs::create_directory_symlink(kOldGo, root / "go-1.19");
  fs::create_symlink(kOldGo / "bin" / "go", bin / "go");
  ScopedEnv path("PATH", bin.string());
  ScopedEnv home("HOME", dir.path().string());
  // The release Debian ships, as its own tree names it ("go1.19.8").
  std::string release;
  std::getline(std::ifstream(kOldGo / "VERSION"), release);
  ASSERT_TRUE(release.starts_with("go1.19")) << release;
  const std::string warning =
      "⚠️ [DASHBOARD] 백엔드가 Go 1.22 이상을 요구합니다 (설치된 Go: " +
      release.substr(2) + "). 인프라 설치를 실행해주세요.";

  server::Probes probes([] { return server::ServerState{}; }, goCheck(root.string()));
  EXPECT_FALSE(probes.CheckDependencies().Go);
  EXPECT_EQ(messages(), std::vector<std::string>{warning});

  server::Supervisor supervisor(deps(root.string()));
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(eventually([&] { return !supervisor.state().starting; }, std::chrono::seconds(60)));
  const auto all = messages();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), warning) << ::testing::PrintToString(all);
  EXPECT_FALSE(logHas("🔨 [DASHBOARD] 백엔드 빌드 중... (첫 실행 시 시간이 걸릴 수 있습니다)"));
  EXPECT_FALSE(fs::exists(backend / "api-server"));
  EXPECT_FALSE(supervisor.state().running);
}

TEST_F(GoToolchain, TheNewestInstalledGoBuildsAndNeverFetchesTheToolchainGoModNames) {
  ASSERT_TRUE(fs::exists("/usr/lib/go-1.23/bin/go")) << "bookworm-backports' Go is not installed";
  // A Go allowed to switch toolchains would try to download this one, and fail.
  std::ofstream(backend / "go.mod", std::ios::app) << "\ntoolchain go1.99.0\n";
  ScopedEnv toolchain("GOTOOLCHAIN", "auto");
  ScopedEnv proxy("GOPROXY", "off");

  server::Probes probes([] { return server::ServerState{}; }, goCheck("/usr/lib"));
  EXPECT_TRUE(probes.CheckDependencies().Go);
  EXPECT_EQ(messages(), std::vector<std::string>{});

  server::Supervisor supervisor(deps("/usr/lib"));
  struct StopAtEnd {
    server::Supervisor& supervisor;
    ~StopAtEnd() { (void)supervisor.StopServer(); }
  } stopAtEnd{supervisor};
  ASSERT_TRUE(supervisor.StartServer());
  ASSERT_TRUE(eventually([&] { return !supervisor.state().starting; }, std::chrono::seconds(120)));
  ASSERT_TRUE(supervisor.state().running) << ::testing::PrintToString(messages());
  EXPECT_TRUE(logHas("✅ [DASHBOARD] 빌드 성공. 서버를 시작합니다..."));
  EXPECT_TRUE(eventually([&] { return logHas("listening on 127.0.0.1:5200"); }))
      << ::testing::PrintToString(messages());
}

}  // namespace
}  // namespace tollivan
