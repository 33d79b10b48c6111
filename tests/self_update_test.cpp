// The self-update end to end: packages made by CPack, signed with the test key and
// published on loopback; the test build of the root helper installs them through a recording
// apt-get into a directory of its own, where the program under test runs from.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "bridge/json.h"
#include "fake_central.h"
#include "platform/file_write.h"
#include "platform/process.h"
#include "platform/process_image.h"
#include "platform/process_table.h"
#include "test_locations.h"
#include "test_support.h"
#include "tls_test_support.h"
#include "update/publish.h"
#include "update/signature.h"
#include "update/transfer.h"
#include "update/updater.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::FakeCentral;
using testing_support::OutputCollector;
using testing_support::Serving;
using testing_support::TempDir;
using testing_support::TestAuthority;

const fs::path kFake = test_locations::updateFakeDir;
const fs::path kKeys = fs::path(test_locations::fixturesDir) / "update-keys";
const fs::path kInstalledProgram = kFake / "root/usr/bin/tollivan";

std::string text(const fs::path& path) {
  auto read = readWholeFile(path.string());
  return read ? std::move(*read) : std::string();
}

void run(const std::vector<std::string>& words) {
  std::string output;
  ASSERT_TRUE(platform::runAndCollect(
      testing_support::command(words.front(), {words.begin() + 1, words.end()}), output))
      << output;
}

// The recording apt-get's world: nothing installed but `installed` (a package file), whose
// program is the one under test; the helper's own directory keeps that package as the one
// it installed last.
void resetFakeSystem(const fs::path& installed) {
  for (const char* entry : {"root", "var-lib", "apt-get.log", "installed-version", "apt-get.exit"})
    fs::remove_all(kFake / entry);
  fs::create_directories(kFake / "root");
  if (installed.empty()) return;
  run({"dpkg-deb", "-x", installed.string(), (kFake / "root").string()});
  fs::create_directories(kFake / "var-lib");
  fs::permissions(kFake / "var-lib", fs::perms::owner_all);
  fs::copy_file(installed, kFake / "var-lib/installed.deb");
  std::ofstream(kFake / "installed-version") << "1.0.14\n";
}

std::vector<std::string> aptCommands() {
  std::vector<std::string> lines;
  std::istringstream in(text(kFake / "apt-get.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A port nobody listens on now.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The central service's update channel: one manifest, one package, its checksum file.
class UpdateChannel {
 public:
  UpdateChannel()
      : central_([this](const httplib::Request& req, httplib::Response& res) {
          std::lock_guard lock(mu_);
          if (req.path == "/api/update/server/latest") {
            res.set_content(manifest_.dump(), "application/json");
          } else if (req.path == "/files/tollivan.deb") {
            res.set_content(package_, "application/octet-stream");
          } else if (req.path == "/files/tollivan.deb.sha256") {
            res.set_content(checksum_ + "  tollivan.deb\n", "text/plain");
          } else {
            res.status = 404;
          }
        }) {}

  // Publishes `package` signed with `key`; `change` may spoil the manifest or the bytes.
  void publish(const fs::path& package, const fs::path& key,
               const std::function<void(Json&, std::string&)>& change = {}) {
    auto entry = update::manifestEntry(key.string(), package.string());
    ASSERT_TRUE(entry) << entry.error().text();
    const Json signedEntry = Json::parse(*entry);
    std::lock_guard lock(mu_);
    package_ = text(package);
    checksum_ = signedEntry["sha256"];
    manifest_ = {{"app", "tollivan"},
                 {"version", signedEntry["version"]},
                 {"installer_url", base() + "/files/tollivan.deb"},
                 {"checksum_url", base() + "/files/tollivan.deb.sha256"},
                 {"signature", signedEntry["signature"]}};
    if (change) change(manifest_, package_);
  }
  std::string base() { return central_.base(); }

 private:
  std::mutex mu_;
  Json manifest_;
  std::string package_;
  std::string checksum_;
  FakeCentral central_;
};

// One program in --serve mode on a fixed port, reached through the address it printed
// last: a program that replaced itself prints a new one.
class ServedUpdater {
 public:
  ServedUpdater(const fs::path& program, const fs::path& work, const fs::path& home, int port,
                const std::string& central)
      : program_(program), port_(port) {
    platform::ProcessSpec command;
    command.program = program.string();
    command.args = {"--serve", "--port", std::to_string(port)};
    command.workingDir = work.string();
    std::vector<std::string> env = testing_support::ownHomeEnvironment(home, work);
    std::erase_if(env, [](const std::string& e) {
      return e.starts_with("NARVELI_") || e.starts_with("TMPDIR=");
    });
    env.push_back("NARVELI_SYNC_URL=" + central);
    fs::create_directories(work / "tmp");
    env.push_back("TMPDIR=" + (work / "tmp").string());
    command.env = env;
    auto started = platform::Process::start(command);
    if (!started) throw std::runtime_error(started.error().text());
    process_ = std::move(*started);
    out_ = std::make_unique<OutputCollector>(process_->out());
    err_ = std::make_unique<OutputCollector>(process_->err());
    if (!eventually([&] { return !token().empty(); }))
      throw std::runtime_error("no address: " + out_->text() + err_->text());
  }
  ~ServedUpdater() {
    ::kill(process_->pid(), SIGTERM);
    (void)process_->wait();
    // A program an update's watch started in this one's place writes to the same pipes: the
    // readers end only once it has.
    for (int pid : platform::pidsByProgramName(program_.filename().string()))
      if (platform::runsProgram(pid, program_.string())) platform::endProcess(pid, 5);
  }

  // The token of the last address printed, "" before any.
  std::string token() {
    static const std::regex address(R"(http://127\.0\.0\.1:\d+/#token=([0-9a-f]{64}))");
    const std::string printed = out_->text();
    std::string last;
    for (auto it = std::sregex_iterator(printed.begin(), printed.end(), address);
         it != std::sregex_iterator(); ++it)
      last = (*it)[1];
    return last;
  }
  Json call(const std::string& method, const Json& args = Json::array()) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(30));
    const Json request{{"id", 1}, {"method", method}, {"args", args}};
    auto answer = client.Post("/bridge/call", {{"Authorization", "Bearer " + token()}},
                              request.dump(), "application/json");
    if (!answer || answer->status != 200) return Json{{"ok", false}};
    return Json::parse(answer->body);
  }
  std::string version() {
    const Json answer = call("GetAppVersion");
    return answer.value("ok", false) ? answer["result"].get<std::string>() : "";
  }
  bool logged(const std::string& piece) {
    const Json logs = call("GetLogs");
    if (!logs.value("ok", false)) return false;
    for (const Json& line : logs["result"])
      if (line.get<std::string>().find(piece) != std::string::npos) return true;
    return false;
  }
  std::string processLog() { return err_->text(); }
  int pid() const { return process_->pid(); }

 private:
  fs::path program_;
  int port_;
  std::unique_ptr<platform::Process> process_;
  std::unique_ptr<OutputCollector> out_, err_;
};

// Whether something accepts connections on port 5200, sampled until told to stop.
class PortWatch {
 public:
  PortWatch()
      : thread_([this] {
          while (!stop_) {
            const bool up = !platform::pidsListeningOnTcpPort(5200).empty();
            {
              std::lock_guard lock(mu_);
              if (samples_.empty() || samples_.back() != up) samples_.push_back(up);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~PortWatch() { finish(); }
  // The states seen in order, repeats folded: {true} never went down, {true, false, true}
  // went down once and came back.
  std::vector<bool> finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mu_);
    return samples_;
  }

 private:
  std::mutex mu_;
  std::vector<bool> samples_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The restored program a watch starts is an orphan; it comes to this process.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    resetFakeSystem(test_locations::updatePackageCurrent);
  }
  void TearDown() override {
    // A program the watch started in the end goes with the test.
    for (int pid : platform::pidsByProgramName("tollivan"))
      if (platform::runsProgram(pid, kInstalledProgram.string())) platform::killProcess(pid);
    resetFakeSystem({});
  }

  TempDir work_, home_;
  UpdateChannel channel_;
};

TEST_F(SelfUpdate, ASignedNewerPackageReplacesTheProgramAndRestartsItsServerOnce) {
  testing_support::copyBackendFixture(work_.path());
  channel_.publish(test_locations::updatePackageNext, kKeys / "test-key.pem");
  const int port = freePort();
  ServedUpdater program(kInstalledProgram, work_.path(), home_.path(), port, channel_.base());
  ASSERT_EQ(program.version(), "v1.0.14");
  ASSERT_TRUE(program.call("StartServer")["ok"]);
  ASSERT_TRUE(eventually([&] { return !platform::pidsListeningOnTcpPort(5200).empty(); },
                         std::chrono::seconds(120)));

  PortWatch watch;
  program.call("CheckForUpdate", Json::array({false}));
  ASSERT_TRUE(eventually([&] { return program.version() == "v1.0.15"; }, std::chrono::seconds(90)))
      << program.processLog();
  const fs::path state = home_.path() / ".local/state/tollivan";
  ASSERT_TRUE(eventually([&] { return text(state / "update-v1.0.15.code") == "0\n"; },
                         std::chrono::seconds(60)))
      << text(state / "update-v1.0.15.err");
  EXPECT_NE(text(state / "update-v1.0.15.out").find("healthy"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return !platform::pidsListeningOnTcpPort(5200).empty(); },
                         std::chrono::seconds(60)));
  const std::vector<bool> port5200 = watch.finish();

  // The real command line, the new program in the old one's process with its arguments.
  const std::vector<std::string> apt = aptCommands();
  ASSERT_EQ(apt.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      apt[0], std::regex("install -y " + (kFake / "var-lib").string() + R"(/[^ /]+\.deb)")))
      << apt[0];
  EXPECT_EQ(text(kFake / "installed-version"), "1.0.15\n");
  // The download went before the restart: nothing of it stays behind.
  for (const auto& entry : fs::directory_iterator(work_.path() / "tmp"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("tollivan-update-")) << entry.path();
  EXPECT_EQ(text(fs::path("/proc") / std::to_string(program.pid()) / "cmdline"),
            kInstalledProgram.string() + std::string(1, '\0') + "--serve" + std::string(1, '\0') +
                "--port" + std::string(1, '\0') + std::to_string(port) + std::string(1, '\0'));
  // Up until the one logged restart, and up again after it.
  EXPECT_TRUE(
      program.logged("이전 버전(v1.0.14)이 시작한 서버를 이 버전(v1.0.15)으로 다시 시작합니다"));
  EXPECT_LE(port5200.size(), 3u);
  EXPECT_TRUE(port5200.front());
  EXPECT_TRUE(port5200.back());
  const std::string log = program.processLog();
  EXPECT_NE(log.find("[Updater] v1.0.15 설치 완료. 새 버전으로 다시 시작합니다."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[Updater] 새 버전이 정상적으로 동작합니다."), std::string::npos) << log;
  EXPECT_TRUE(program.call("StopServer")["ok"]);
}

TEST_F(SelfUpdate, AVersionThatCannotStartIsRolledBackAndRecordedAsFailed) {
  channel_.publish(test_locations::updatePackageBroken, kKeys / "test-key.pem");
  const int port = freePort();
  ServedUpdater program(kInstalledProgram, work_.path(), home_.path(), port, channel_.base());
  const std::string firstToken = program.token();
  program.call("CheckForUpdate", Json::array({false}));

  // The helper waits for a healthy mark that never comes, puts the old package back, and
  // the watch starts the old program again in the same place, with the same arguments.
  ASSERT_TRUE(
      eventually([&] { return program.token() != firstToken && program.version() == "v1.0.14"; },
                 std::chrono::seconds(90)))
      << program.processLog();
  const std::vector<std::string> apt = aptCommands();
  ASSERT_EQ(apt.size(), 2u);
  EXPECT_EQ(apt[1], "install -y --allow-downgrades " + (kFake / "var-lib/previous.deb").string());
  EXPECT_EQ(text(kFake / "installed-version"), "1.0.14\n");
  EXPECT_TRUE(eventually([&] {
    return program.logged(
        "업데이트 v1.0.15이(가) 정상적으로 시작되지 않아 이전 버전(v1.0.14)으로 되돌렸습니다.");
  }));
  const fs::path failed = home_.path() / ".local/state/tollivan/failed-updates.json";
  ASSERT_TRUE(eventually([&] { return fs::exists(failed); }));
  EXPECT_TRUE(Json::parse(text(failed)).contains("v1.0.15"));
}

// The updater itself, with the test trust, against each way a publication can be wrong.
class UpdateRefusal : public ::testing::Test {
 protected:
  UpdateRefusal() : tls_(authority_.certFile().c_str(), authority_.keyFile().c_str()) {
    resetFakeSystem(test_locations::updatePackageCurrent);
    fs::create_directories(state());
    // An https host that sends every request on to plain http elsewhere.
    tls_.server().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("http://192.0.2.1" + req.path, 302);
    });
    tls_.start();
  }
  ~UpdateRefusal() override { resetFakeSystem({}); }

  fs::path state() const { return tmp_.path() / "state"; }

  update::UpdaterDeps deps() {
    update::UpdaterDeps d;
    d.now = [this] { return now_.load(); };
    // Waits shorter than a second are real: the installation is polled with them.
    d.sleep = [](update::Nanos span) {
      if (span < std::chrono::seconds(1)) std::this_thread::sleep_for(span);
      return true;
    };
    d.log = [this](const std::string& message) {
      std::lock_guard lock(mu_);
      messages_.push_back(message);
    };
    d.backendDir = [] { return std::string(); };
    d.manifestURL = [this] { return channel_.base() + "/api/update/server/latest"; };
    d.tempDir = tmp_.path().string();
    d.stateDir = state().string();
    if (auto key = update::parsePublicKey(text(kKeys / "test-key.pub"))) d.trust.keys = {*key};
    d.trust.installHelper = test_locations::installUpdateHelper;
    d.trust.caFile = authority_.caFile();
    d.programPath = test_locations::program;
    d.pid = ::getpid();
    d.runsAsRoot = true;
    d.restartProgram = [this] {
      ++restarts_;
      return fail("not in this test");
    };
    d.spawn = [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
    return d;
  }
  // One check, and the installation it starts run to its end.
  void checkOnce(update::Updater& updater) {
    updater.CheckForUpdate(false);
    for (auto& task : tasks_) task();
    tasks_.clear();
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }
  bool loggedStartingWith(const std::string& prefix) {
    for (const std::string& m : messages())
      if (m.starts_with(prefix)) return true;
    return false;
  }

  std::atomic<WallTime> now_{WallTime(std::chrono::hours(24 * 20000))};
  std::mutex mu_;
  std::vector<std::string> messages_;
  std::atomic<int> restarts_{0};
  std::vector<std::function<void()>> tasks_;
  TempDir tmp_;
  UpdateChannel channel_;
  TestAuthority authority_;
  Serving<httplib::SSLServer> tls_;
};

// A package built here: `name` at `version`, holding a file that is no program.
fs::path buildPackage(const fs::path& dir, const std::string& name, const std::string& version) {
  const fs::path tree = dir / (name + "-" + version);
  fs::create_directories(tree / "DEBIAN");
  fs::create_directories(tree / "usr/bin");
  std::ofstream(tree / "usr/bin/tollivan") << "#!/bin/sh\n";
  std::ofstream(tree / "DEBIAN/control")
      << "Package: " << name << "\nVersion: " << version
      << "\nArchitecture: amd64\nMaintainer: Tests <t@example.org>\nDescription: test\n";
  const fs::path deb = dir / (name + "_" + version + ".deb");
  run({"dpkg-deb", "--root-owner-group", "--build", tree.string(), deb.string()});
  return deb;
}

TEST_F(UpdateRefusal, EachWrongPublicationIsRefusedAndNothingIsInstalled) {
  const fs::path next = test_locations::updatePackageNext;
  const fs::path testKey = kKeys / "test-key.pem";
  TempDir packages;
  const fs::path older = buildPackage(packages.path(), "tollivan", "1.0.13");
  const fs::path hostile = packages.path() / "hostile.deb";
  run({"python3", (fs::path(test_locations::fixturesDir) / "hostile_deb.py").string(),
       "fifo-setuid", hostile.string()});
  auto signedAs = [&](const fs::path& package, const std::string& version) {
    auto sha = update::computeSHA256(package.string());
    auto signature = update::signText(
        testKey.string(), update::signedUpdateText("tollivan", version, sha.value_or("")));
    EXPECT_TRUE(signature);
    return signature.value_or("");
  };
  struct Case {
    std::string name;
    fs::path package;
    fs::path key;
    std::function<void(Json&, std::string&)> change;
    std::string refusal;  // the start of the logged refusal
  };
  const std::vector<Case> cases = {
      {"unsigned, checksum matching", next, testKey,
       [](Json& m, std::string&) { m.erase("signature"); },
       "[Updater] 서명 검증 실패: 매니페스트에 서명이 없습니다"},
      {"another key", next, kKeys / "other-key.pem", {}, "[Updater] 서명 검증 실패: "},
      {"one changed byte", next, testKey,
       [](Json&, std::string& bytes) { bytes[bytes.size() / 2] ^= 0x01; },
       "[Updater] 서명 검증 실패: "},
      // The signature covers the manifest's name and version: a package signed as another
      // is refused before anything reads it.
      {"older version", older, testKey, [](Json& m, std::string&) { m["version"] = "v1.0.15"; },
       "[Updater] 서명 검증 실패: no trusted key signed this package"},
      {"named otherwise",
       buildPackage(tmp_.path(), "tollivan-tools", "1.0.15"),
       testKey,
       {},
       "[Updater] 서명 검증 실패: no trusted key signed this package"},
      // What the publisher signed and what the package says must agree as well.
      {"signed as the manifest's version, another inside", older, testKey,
       [&](Json& m, std::string&) {
         m["version"] = "v1.0.15";
         m["signature"] = signedAs(older, "1.0.15");
       },
       "[Updater] 서명 검증 실패: 패키지 버전(1.0.13)이 매니페스트 버전(v1.0.15)과 다릅니다"},
      // Unsigned bytes never reach dpkg-deb: a FIFO for a control file would hold it.
      {"unsigned package whose control is a FIFO", next, testKey,
       [&](Json&, std::string& bytes) { bytes = text(hostile); }, "[Updater] 서명 검증 실패: "},
      {"checksum file missing", next, testKey,
       [](Json& m, std::string&) {
         m["checksum_url"] = m["installer_url"].get<std::string>() + ".missing";
       },
       "[Updater] 무결성 검증 실패: checksum 다운로드 실패 (HTTP 404)"},
      {"http that is not loopback", next, testKey,
       [](Json& m, std::string&) { m["installer_url"] = "http://192.0.2.1/tollivan.deb"; },
       "[Updater] 다운로드 실패: https가 아닌 주소는 허용되지 않습니다"},
      {"https redirecting to http", next, testKey,
       [this](Json& m, std::string&) {
         m["installer_url"] = fmt::format("https://localhost:{}/tollivan.deb", tls_.port());
       },
       "[Updater] 다운로드 실패: https가 아닌 주소는 허용되지 않습니다: "
       "http://192.0.2.1/tollivan.deb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mu_);
      messages_.clear();
    }
    channel_.publish(c.package, c.key, c.change);
    update::Updater updater(deps());
    checkOnce(updater);
    EXPECT_TRUE(loggedStartingWith(c.refusal)) << fmt::format("{}", fmt::join(messages(), "\n"));
    EXPECT_TRUE(aptCommands().empty());
    EXPECT_EQ(restarts_, 0);
    // The private download went with the refusal.
    for (const auto& entry : fs::directory_iterator(tmp_.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with("tollivan-update-"))
          << entry.path();
    fs::remove(state() / "failed-updates.json");
  }
}

TEST_F(UpdateRefusal, AFailedInstallIsNotRetriedForADayButANewerVersionIsAtOnce) {
  channel_.publish(test_locations::updatePackageNext, kKeys / "test-key.pem");
  std::ofstream(kFake / "apt-get.exit") << "100\n";
  update::Updater updater(deps());
  checkOnce(updater);
  EXPECT_TRUE(loggedStartingWith("[Updater] 업데이트 설치 실패 (exit 1): "))
      << fmt::format("{}", fmt::join(messages(), "\n"));
  EXPECT_EQ(aptCommands().size(), 1u);
  EXPECT_EQ(restarts_, 0);

  const std::string skipped = "[Updater] v1.0.15은(는) 24시간 안에 설치하지 못한 버전이라";
  const std::string found = "[Updater] 새 버전 발견: ";
  auto checkAt = [&](std::chrono::hours later, const std::string& version) {
    {
      std::lock_guard lock(mu_);
      messages_.clear();
    }
    now_ = WallTime(std::chrono::hours(24 * 20000)) + later;
    channel_.publish(test_locations::updatePackageNext, kKeys / "test-key.pem",
                     [&](Json& m, std::string&) { m["version"] = version; });
    update::Updater(deps()).CheckForUpdate(false);
    tasks_.clear();  // found versions are not installed in this part
  };
  checkAt(std::chrono::hours(23), "v1.0.15");
  EXPECT_TRUE(loggedStartingWith(skipped));
  EXPECT_FALSE(loggedStartingWith(found));
  checkAt(std::chrono::hours(23), "v1.0.16");
  EXPECT_TRUE(loggedStartingWith(found + "v1.0.16"));
  checkAt(std::chrono::hours(25), "v1.0.15");
  EXPECT_TRUE(loggedStartingWith(found + "v1.0.15"));
}

// The release build trusts only its own keys: the test key's signature is refused, and the
// program goes on answering.
TEST_F(SelfUpdate, TheReleaseProgramRefusesAPackageSignedWithTheTestKey) {
  channel_.publish(test_locations::updatePackageNext, kKeys / "test-key.pem");
  ServedUpdater program(test_locations::program, work_.path(), home_.path(), freePort(),
                        channel_.base());
  program.call("CheckForUpdate", Json::array({false}));
  EXPECT_TRUE(eventually(
      [&] { return program.processLog().find("[Updater] 서명 검증 실패: ") != std::string::npos; },
      std::chrono::seconds(60)))
      << program.processLog();
  EXPECT_TRUE(aptCommands().empty());
  EXPECT_EQ(program.version(), "v1.0.14");
}

}  // namespace
}  // namespace tollivan
