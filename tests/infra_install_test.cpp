// The installation on this machine, for real: apt-get, the system's PostgreSQL cluster on port
// 5432, Redis started in the background. It needs root, as the installation does on a school
// PC when it is run without a password prompt.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "common/env_settings.h"
#include "common/random.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "provision/env_file.h"
#include "provision/env_template.h"
#include "provision/infra_script.h"
#include "provision/infrastructure.h"
#include "recording_context.h"
#include "server/dashboard_log.h"
#include "server/port_probe.h"
#include "test_locations.h"
#include "test_support.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::RecordingContext;
using testing_support::TempDir;

constexpr std::string_view kRefusal =
    "인프라 설치가 이미 백그라운드에서 진행 중입니다. 잠시만 기다려주세요.";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a program to its end from "/" (the postgres user may not enter the build tree) and
// returns its output, or nullopt when it failed. Extra "KEY=VALUE" entries join the
// environment, which is how a password reaches psql here: never on its command line.
std::optional<std::string> run(std::vector<std::string> argv,
                               const std::vector<std::string>& extraEnv = {}) {
  platform::ProcessSpec command;
  command.program = argv.front();
  command.args.assign(argv.begin() + 1, argv.end());
  command.workingDir = "/";
  command.env = platform::currentEnvironment();
  command.env->insert(command.env->end(), extraEnv.begin(), extraEnv.end());
  std::string output;
  if (!platform::runAndCollect(command, output)) return std::nullopt;
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

std::string superuserQuery(const std::string& sql) {
  return run({"runuser", "-u", "postgres", "--", "psql", "-X", "-p", "5432", "-tA", "-c", sql})
      .value_or("<psql failed>");
}

// "15 main" of the cluster on port 5432 and whether it runs, from pg_lsclusters.
struct Cluster {
  std::string version;
  std::string name;
  bool online = false;
};

std::optional<Cluster> systemCluster() {
  const auto listing = run({"pg_lsclusters", "-h"});
  if (!listing) return std::nullopt;
  std::istringstream lines(*listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Cluster cluster;
    std::string port, status;
    fields >> cluster.version >> cluster.name >> port >> status;
    if (port == "5432") {
      cluster.online = status == "online";
      return cluster;
    }
  }
  return std::nullopt;
}

// The process directories under /proc. Processes come and go while the list is read.
std::vector<fs::path> processDirs() {
  std::vector<fs::path> dirs;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename();
    if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit))
      dirs.push_back(it->path());
  }
  return dirs;
}

// Children of this process: with the subreaper flag set, the servers the script detached
// (Redis, and the postmaster when the script started the cluster) are handed to it.
std::vector<int> orphansOfOurs() {
  std::vector<int> found;
  for (const fs::path& dir : processDirs()) {
    const std::string stat = readFile(dir / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // The state and the parent's id follow the parenthesised program name.
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid()) found.push_back(std::stoi(dir.filename()));
  }
  return found;
}

// Whether any process's command line holds `needle`, and whether one of them ran `marker`.
void scanCommandLines(const std::string& needle, const std::string& marker, bool& leaked,
                      bool& sawMarker) {
  for (const fs::path& dir : processDirs()) {
    const std::string cmdline = readFile(dir / "cmdline");
    if (cmdline.find(needle) != std::string::npos) leaked = true;
    if (cmdline.find(marker) != std::string::npos) sawMarker = true;
  }
}

// A line of the script: its own time stamp, then one blank and a step line, or three blanks
// and a detail line.
const std::regex kScriptLine(R"(^\[\d\d:\d\d:\d\d\](?: [^ ].*|   .*)$)");

struct ScriptOutput {
  std::vector<std::string> lines;  // without the dashboard's stamp
  std::vector<std::string> details;

  bool hasDetail(std::string_view text) const {
    return std::find(details.begin(), details.end(), text) != details.end();
  }
  bool anyDetail(const std::function<bool(const std::string&)>& pred) const {
    return std::any_of(details.begin(), details.end(), pred);
  }
  // The text of a step line: what follows "[HH:MM:SS] ".
  static std::string_view stepText(std::string_view line) {
    return line.size() > 11 ? line.substr(11) : std::string_view{};
  }
  bool hasStepLine(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return stepText(l) == text; });
  }
  bool hasStepLineStarting(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return stepText(l).starts_with(text); });
  }
};

class InfraInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the installation runs apt-get and psql as root";
    // Another build tree may run this test at the same time; both would use the same cluster,
    // role and package database. The lock sits on the tests' fixtures directory, which every
    // build of the tree shares, so that no lock file is left behind.
    lockFd_ = ::open(test_locations::fixturesDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lockFd_, 0);
    ASSERT_EQ(::flock(lockFd_, LOCK_EX), 0);
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);

    savedHome_ = platform::getEnv("HOME");
    if (const char* tmpdir = std::getenv("TMPDIR")) savedTmpdir_ = tmpdir;
    // The script writes the user's profile and MinIO's data directory under HOME.
    platform::setEnv("HOME", home.path().string());
    backend = testing_support::copyBackendFixture(work.path());
    backendDir = backend.string();

    auto token = randHex(12);
    ASSERT_TRUE(token);
    token_ = *token;
    // Quotes, a blank, a dollar sign and a backslash: whatever quoting is wrong shows.
    password_ = "Tv'infra \"" + token_ + "\" $HOME \\x";

    const auto cluster = systemCluster();
    clusterWasOnline_ = cluster && cluster->online;
    // These tests drop the machine's own role and database narveli: never where they hold a
    // school's data (a PC that runs the program, a developer's demo).
    if (clusterWasOnline_ && holdsSchoolData()) {
      platform::setEnv("HOME", savedHome_);
      ::close(std::exchange(lockFd_, -1));
      GTEST_SKIP() << "this machine's PostgreSQL holds the database narveli with tables: the "
                      "installation tests would delete it, so they do not run here";
    }
    // Left by a run of this test that did not reach its clean-up.
    if (clusterWasOnline_) dropNarveli();
  }

  // Whether the machine's database narveli has tables of its own.
  static bool holdsSchoolData() {
    if (superuserQuery("SELECT count(*) FROM pg_database WHERE datname = 'narveli'") != "1")
      return false;
    const auto tables = run({"runuser", "-u", "postgres", "--", "psql", "-X", "-p", "5432", "-d",
                             "narveli", "-tA", "-c",
                             "SELECT count(*) FROM pg_tables WHERE schemaname NOT IN "
                             "('pg_catalog', 'information_schema')"});
    return !tables || *tables != "0";
  }

  void TearDown() override {
    if (lockFd_ < 0) return;
    platform::setEnv("HOME", savedHome_);
    if (savedTmpdir_) {
      platform::setEnv("TMPDIR", *savedTmpdir_);
    } else {
      ::unsetenv("TMPDIR");  // nothing else runs now
    }
    const auto cluster = systemCluster();
    if (cluster && cluster->online) dropNarveli();
    if (cluster && cluster->online && !clusterWasOnline_) {
      (void)run({"pg_ctlcluster", cluster->version, cluster->name, "stop"});
    }
    // What the script detached (Redis, the postmaster it started) was handed to this process;
    // it ends here with the test.
    for (const int pid : orphansOfOurs()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ::close(lockFd_);
  }

  static void dropNarveli() {
    (void)superuserQuery("DROP DATABASE IF EXISTS narveli");
    (void)superuserQuery("DROP ROLE IF EXISTS narveli");
  }

  // The script a run wrote: the one file in a directory of its own under `scripts`.
  std::optional<fs::path> writtenScript() const {
    std::error_code ec;
    for (fs::directory_iterator it(scripts.path(), ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path candidate = it->path() / kInfraScriptName;
      if (fs::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
  }

  // One installation, with the dashboard lines it produced. While it runs, every process's
  // command line is sampled for the password, a second call is made and must be refused at
  // once, and the script file is examined.
  ScriptOutput install() {
    const std::size_t first = context->events().size();
    std::optional<Status> result;
    std::atomic<bool> done{false};
    std::thread runner([&] {
      result = infrastructure.InstallAndStartWithScoop();
      done = true;
    });
    bool leaked = false, sawScript = false;
    std::thread sampler([&] {
      while (!done) {
        scanCommandLines(token_, scripts.path().string(), leaked, sawScript);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });

    // The second call while the first one runs.
    std::optional<fs::path> scriptPath;
    const bool written = eventually([&] {
      scriptPath = writtenScript();
      return scriptPath || done;
    });
    if (written && scriptPath && !done) {
      // Nobody else may enter its directory, nor plant or change anything in it.
      struct stat before {
      }, dir{};
      EXPECT_EQ(::stat(scriptPath->c_str(), &before), 0);
      EXPECT_EQ(::lstat(scriptPath->parent_path().c_str(), &dir), 0);
      const std::string text = readFile(*scriptPath);
      EXPECT_EQ(before.st_mode & 07777, 0700u);
      EXPECT_TRUE(S_ISDIR(dir.st_mode));
      EXPECT_EQ(dir.st_mode & 07777, 0700u);
      EXPECT_TRUE(text == infraInstallScript()) << "the file is not the carried script";
      EXPECT_TRUE(text.starts_with("#!/usr/bin/env bash\n"));
      EXPECT_EQ(text.find(token_), std::string::npos) << "the script file holds the password";

      const auto start = std::chrono::steady_clock::now();
      Status refused = infrastructure.InstallAndStartWithScoop();
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_FALSE(refused);
      if (!refused) {
        EXPECT_EQ(refused.error().text(), kRefusal);
      }
      EXPECT_LT(took, std::chrono::seconds(1));
      // The refused call left the running one's file alone.
      struct stat after {};
      if (!done) {
        EXPECT_EQ(::stat(scriptPath->c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      }
    } else {
      ADD_FAILURE() << "the run ended before its script file was seen";
    }

    runner.join();
    sampler.join();
    EXPECT_TRUE(result && *result) << (result && !*result ? result->error().text() : "no result");
    EXPECT_TRUE(sawScript) << "no command line was sampled while the script ran";
    EXPECT_FALSE(leaked) << "a command line held the password";
    EXPECT_TRUE(fs::is_empty(scripts.path())) << "the script's directory was left behind";
    { EXPECT_FALSE(infrastructure.installing()); }

    ScriptOutput out;
    const auto events = context->events();
    for (std::size_t i = first; i < events.size(); ++i) {
      if (events[i].first != "server-log") continue;
      const std::string& line = events[i].second.at(0);
      // A line holding the password is never printed, not even by a failing check.
      const bool secret = line.find(token_) != std::string::npos;
      EXPECT_FALSE(secret) << "a log line holds the password";
      const std::string message = line.substr(9);
      EXPECT_TRUE(std::regex_match(message, kScriptLine))
          << "not in the script's format: " << (secret ? "<withheld>" : message);
      out.lines.push_back(message);
      if (message.size() >= 13 && message.compare(10, 3, "   ") == 0) {
        out.details.push_back(message.substr(13));
      }
    }
    return out;
  }

  bool loginAccepted(const std::string& password) {
    const auto who = run({"psql", "-X", "-h", "127.0.0.1", "-p", "5432", "-U", "narveli", "-d",
                          "narveli", "-tA", "-c",
                          "SELECT current_user || ' ' || pg_get_userbyid(datdba) FROM pg_database "
                          "WHERE datname = current_database()"},
                         {"PGPASSWORD=" + password, "PGCONNECT_TIMEOUT=10"});
    return who == "narveli narveli";
  }

  TempDir work;
  TempDir home;
  TempDir scripts;
  fs::path backend;
  std::shared_ptr<RecordingContext> context = std::make_shared<RecordingContext>();
  std::string backendDir;
  server::DashboardLog log{systemWallClock(), [this](std::span<const std::string_view> lines) {
                             context->emitEach("server-log", lines);
                           }};
  LogSink logSink = [this](const std::string& message) { log.emit(message); };
  provision::EnvFile env{[this] { return backendDir; }, logSink};
  provision::Infrastructure infrastructure{{
      .backendDir = [this] { return backendDir; },
      .log = logSink,
      .env = env,
      .stateDir = (home.path() / ".local" / "state" / "tollivan").string(),
  }};
  std::string token_;
  std::string password_;

 private:
  int lockFd_ = -1;
  std::string savedHome_;
  std::optional<std::string> savedTmpdir_;
  bool clusterWasOnline_ = false;
};

TEST_F(InfraInstallTest, InstallsForRealThenFindsEverythingOnTheSecondRun) {
  // An unwritable temporary directory: the write error, nothing run, and the guard released.
  // The first of these calls also provisions the missing .env, as a start would.
  std::ofstream(work.path() / "plain-file") << "x";
  const struct {
    fs::path tmpdir;
    std::string reason;
  } unwritable[] = {
      {work.path() / "missing" / "dir", "No such file or directory"},
      {work.path() / "plain-file", "Not a directory"},
  };
  for (const auto& c : unwritable) {
    platform::setEnv("TMPDIR", c.tmpdir.string());
    Status status = infrastructure.InstallAndStartWithScoop();
    ASSERT_FALSE(status) << c.tmpdir;
    EXPECT_EQ(status.error().text(),
              "mkdtemp " + c.tmpdir.string() + "/tollivan-XXXXXX: " + c.reason);
    EXPECT_FALSE(infrastructure.installing());
  }
  const auto logs = log.lines();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(
      logs.back().substr(9),
      "✅ [DASHBOARD] 로컬 설정 파일(.env) 자동 프로비저닝 완료 (기기 전용 고유 암호화 키 생성됨)");

  // The role's password is the one in .env.
  const fs::path envPath = backend / ".env";
  const std::string env = readFile(envPath);
  ASSERT_TRUE(envHasKey(env, "DB_PASSWORD"));
  std::ofstream(envPath, std::ios::trunc) << replaceEnvPlaceholder(env, "DB_PASSWORD", password_);

  platform::setEnv("TMPDIR", scripts.path().string());

  // First run: a later call succeeds.
  const auto started = std::chrono::steady_clock::now();
  const ScriptOutput first = install();
  const auto firstTook = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(first.lines.empty());
  EXPECT_EQ(ScriptOutput::stepText(first.lines.front()), "🚀 인프라 설치 스크립트 시작");
  EXPECT_TRUE(ScriptOutput::stepText(first.lines.back())
                  .starts_with("🎉 모든 인프라 설정 완료! (총 소요 시간: "));

  // Each step opens and closes; the MinIO download has no network here and ends only its step.
  const std::string labels[] = {
      "패키지 관리자(apt-get) 확인",
      "Git 설치 확인",
      "golang-go 설치",
      "redis-server 설치",
      "minio 설치",
      "PostgreSQL 배포판 공식 패키지 설치 (apt)",
      "narveli DB 사용자 및 데이터베이스 생성",
      "로그인 화면 절전 끄기 (GDM)",
      "백그라운드 자동 구동 (Redis / MinIO 서비스)",
  };
  for (const std::string& label : labels) {
    EXPECT_TRUE(first.hasStepLine("▶ " + label + " 시작...")) << label;
    const bool done = first.hasStepLineStarting("✅ " + label + " 완료 (+");
    const bool warned = first.hasStepLineStarting("⚠️ " + label + " 실패/경고 (+");
    EXPECT_TRUE(done != warned) << label;
    if (label != "minio 설치") {
      EXPECT_TRUE(done) << label;
    }
  }
  if (!fs::exists(home.path() / ".local" / "bin" / "minio")) {
    EXPECT_TRUE(first.hasDetail(
        "⚠️ 이 단계는 인터넷 연결이 필요하지만 네트워크에 연결할 수 "
        "없습니다. "
        "인터넷 연결을 확인한 뒤 설치를 다시 실행해주세요."));
  }

  // What the packages give is there, each either found or installed by the run.
  const struct {
    std::string package;
    std::string program;
    std::string found;       // the beginning of the found line
    std::string installing;  // the beginning of the installing line
  } packages[] = {
      {"git", "/usr/bin/git", "Git이 이미 설치되어 있습니다.", "Git을 설치합니다..."},
      {"golang-go", "/usr/bin/go", "golang-go 이미 정상 설치되어 있습니다.", "golang-go 설치"},
      {"redis-server", "/usr/bin/redis-server", "redis-server 이미 정상 설치되어 있습니다.",
       "redis-server 설치"},
      {"postgresql", "/usr/bin/psql", "PostgreSQL이 이미 공식 경로(/usr/lib/postgresql/",
       "PostgreSQL 배포판 패키지(postgresql) 설치 중"},
  };
  for (const auto& p : packages) {
    EXPECT_EQ(run({"dpkg-query", "-W", "-f=${Status}", p.package}), "install ok installed")
        << p.package;
    EXPECT_EQ(::access(p.program.c_str(), X_OK), 0) << p.program;
    EXPECT_TRUE(first.anyDetail([&](const std::string& d) {
      return d.starts_with(p.found) || d.starts_with(p.installing);
    })) << p.package;
  }
  EXPECT_TRUE(
      first.hasDetail("사용자 환경 변수에 ~/.local/bin PATH가 등록되었습니다. (~/.profile)"));
  EXPECT_NE(readFile(home.path() / ".profile").find(".local/bin"), std::string::npos);

  // The role and the database were made, and the backend's password logs in.
  EXPECT_TRUE(first.hasDetail("narveli 사용자 생성 중..."));
  EXPECT_TRUE(first.hasDetail("CREATE ROLE"));
  EXPECT_TRUE(first.hasDetail("narveli 데이터베이스 생성 중..."));
  EXPECT_TRUE(first.hasDetail("CREATE DATABASE"));
  EXPECT_TRUE(loginAccepted(password_)) << "narveli cannot log in with DB_PASSWORD";
  // A password of the school's own choosing is never replaced.
  EXPECT_TRUE(readDbSettings(backendDir).password == password_) << "DB_PASSWORD changed";
  EXPECT_FALSE(loginAccepted(password_ + "x")) << "narveli logs in with a wrong password";
  EXPECT_TRUE(checkPort("5432"));
  EXPECT_TRUE(eventually([] { return checkPort("6379"); }, std::chrono::seconds(10)));
  const std::string roleOid = superuserQuery("SELECT oid FROM pg_roles WHERE rolname = 'narveli'");
  const std::string dbOid = superuserQuery("SELECT oid FROM pg_database WHERE datname = 'narveli'");

  // Second run: everything is found, nothing is made again.
  const auto again = std::chrono::steady_clock::now();
  const ScriptOutput second = install();
  const auto secondTook = std::chrono::steady_clock::now() - again;
  ASSERT_FALSE(second.lines.empty());
  EXPECT_TRUE(ScriptOutput::stepText(second.lines.back()).starts_with("🎉 모든 인프라 설정 완료!"));
  for (const std::string found : {
           "Git이 이미 설치되어 있습니다.",
           "golang-go 이미 정상 설치되어 있습니다.",
           "redis-server 이미 정상 설치되어 있습니다.",
           "narveli 사용자가 이미 존재합니다.",
           "narveli 데이터베이스가 이미 존재합니다.",
       }) {
    EXPECT_TRUE(second.hasDetail(found)) << found;
  }
  EXPECT_TRUE(second.anyDetail([](const std::string& d) {
    return d.starts_with("PostgreSQL이 이미 공식 경로(/usr/lib/postgresql/");
  }));
  // MinIO, which this machine cannot download, is the one thing tried again.
  EXPECT_FALSE(second.anyDetail([](const std::string& d) {
    return d == "Git을 설치합니다..." || d.starts_with("패키지 목록 갱신 중") ||
           (d.ends_with(" 설치 중...") && d != "minio 설치 중...") || d.ends_with(" 생성 중...") ||
           d.starts_with("CREATE ") || d.starts_with("사용자 환경 변수에");
  }));
  EXPECT_EQ(superuserQuery("SELECT oid FROM pg_roles WHERE rolname = 'narveli'"), roleOid);
  EXPECT_EQ(superuserQuery("SELECT oid FROM pg_database WHERE datname = 'narveli'"), dbOid);
  EXPECT_TRUE(loginAccepted(password_));
  // The backend's Go is there: go.mod's version or newer.
  EXPECT_TRUE(second.anyDetail([](const std::string& d) {
    return d.starts_with("설치된 Go: ") && d.ends_with(" (백엔드 요구: 1.22 이상)");
  }));

  using std::chrono::duration;
  std::cout << "[ timing   ] first run " << duration<double>(firstTook).count() << " s, second run "
            << duration<double>(secondTook).count() << " s\n";
}

TEST_F(InfraInstallTest, OnlyARoleMadeNowGetsAFreshPasswordInPlaceOfTheTemplates) {
  const auto cluster = systemCluster();
  ASSERT_TRUE(cluster) << "no PostgreSQL cluster on port 5432";
  if (!cluster->online) {
    ASSERT_TRUE(run({"pg_ctlcluster", cluster->version, cluster->name, "start"}));
    dropNarveli();
  }
  platform::setEnv("TMPDIR", scripts.path().string());
  ASSERT_TRUE(env.ensure());
  const fs::path envPath = backend / ".env";
  const std::string kTemplatePassword = "narveli_local";  // the fixture's .env.example
  const auto passwordInEnv = [&] { return readDbSettings(backendDir).password.value_or(""); };
  ASSERT_EQ(passwordInEnv(), kTemplatePassword);
  const std::string before = readFile(envPath);

  // A role an earlier installation made with the template's password stays as it is, and
  // .env with it.
  ASSERT_EQ(superuserQuery("CREATE ROLE narveli LOGIN PASSWORD '" + kTemplatePassword + "'"),
            "CREATE ROLE");
  const std::string roleOid = superuserQuery("SELECT oid FROM pg_roles WHERE rolname = 'narveli'");
  const ScriptOutput existing = install();
  EXPECT_TRUE(existing.hasDetail("narveli 사용자가 이미 존재합니다."));
  EXPECT_TRUE(readFile(envPath) == before) << ".env changed for a role that was there";
  EXPECT_EQ(superuserQuery("SELECT oid FROM pg_roles WHERE rolname = 'narveli'"), roleOid);
  EXPECT_TRUE(loginAccepted(kTemplatePassword));

  // A role made now gets 32 fresh characters, written to .env first; nothing else changes.
  dropNarveli();
  const std::size_t firstEvent = context->events().size();
  const ScriptOutput made = install();
  EXPECT_TRUE(made.hasDetail("CREATE ROLE"));
  const std::string fresh = passwordInEnv();
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](char c) { return std::isalnum(c); }))
      << "DB_PASSWORD has the wrong form";
  EXPECT_TRUE(readFile(envPath) == replaceEnvPlaceholder(before, "DB_PASSWORD", fresh))
      << "lines besides DB_PASSWORD changed";
  EXPECT_EQ(fs::status(envPath).permissions(), fs::perms(0600));
  EXPECT_TRUE(loginAccepted(fresh)) << "narveli cannot log in with the new DB_PASSWORD";
  EXPECT_FALSE(loginAccepted(kTemplatePassword));
  const auto events = context->events();
  for (std::size_t i = firstEvent; i < events.size(); ++i) {
    for (const std::string& text : events[i].second) {
      EXPECT_TRUE(text.find(fresh) == std::string::npos) << "the new password reached the log";
    }
  }
}

// The installation as a user without root, as on a school PC: the script alone (the program's
// part is the same as above), with a pkexec on the PATH that records how it was called.
class UnprivilegedInstallTest : public InfraInstallTest {
 protected:
  static constexpr int kNobody = 65534;

  void SetUp() override {
    InfraInstallTest::SetUp();
    if (IsSkipped()) return;
    const auto cluster = systemCluster();
    ASSERT_TRUE(cluster) << "no PostgreSQL cluster on port 5432";
    if (!cluster->online) {
      ASSERT_TRUE(run({"pg_ctlcluster", cluster->version, cluster->name, "start"}));
    }
    // Everything the user reads lies under one directory the user may enter.
    char pattern[] = "/tmp/tollivan-user-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    userHome_ = root_ / "home";
    fs::create_directories(userHome_ / ".local" / "bin");
    // A MinIO that answers --version, so nothing is downloaded, and that listens on its port
    // when started as a server, so the script does not wait out its start-up time for it. It
    // ends by itself if the test cannot end it.
    minioPid_ = userHome_ / "minio.pid";
    writeProgram(userHome_ / ".local" / "bin" / "minio",
                 "[ \"$1\" = server ] || exit 0\n"
                 "echo $$ > " +
                     minioPid_.string() +
                     "\n"
                     "exec python3 -c 'import socket, time\n"
                     "s = socket.socket()\n"
                     "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                     "s.bind((\"127.0.0.1\", 9000))\n"
                     "s.listen()\n"
                     "time.sleep(300)'");
    for (const fs::path& p : {userHome_, userHome_ / ".local", userHome_ / ".local" / "bin",
                              userHome_ / ".local" / "bin" / "minio"}) {
      ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
    }
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    writeProgram(bin_ / "pkexec", "echo \"$@\" >> " + (root_ / "pkexec.calls").string() +
                                      "\ncat > " + (root_ / "pkexec.stdin").string() + "\nexit 0");
    userBackend_ = testing_support::copyBackendFixture(root_);
    script_ = root_ / "setup_narveli_infra.sh";
    std::ofstream(script_) << infraInstallScript();
    // The role and its database with the backend's password, as an earlier installation
    // left them.
    ASSERT_EQ(superuserQuery("CREATE ROLE narveli LOGIN PASSWORD '" + token_ + "'"), "CREATE ROLE");
    ASSERT_EQ(superuserQuery("CREATE DATABASE narveli OWNER narveli"), "CREATE DATABASE");
    for (const fs::path& p : {root_ / "pkexec.calls", root_ / "pkexec.stdin"}) {
      std::ofstream(p).close();
      ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    }
  }

  void TearDown() override {
    if (!minioPid_.empty()) {
      std::ifstream pidFile(minioPid_);
      if (int pid = 0; pidFile >> pid && pid > 0) ::kill(pid, SIGKILL);
    }
    if (!root_.empty()) fs::remove_all(root_);
    InfraInstallTest::TearDown();
  }

  static void writeProgram(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }

  // The script's output, run as nobody.
  std::string installAsUser() {
    const auto output =
        run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "env", "-i",
             "HOME=" + userHome_.string(), "PATH=" + bin_.string() + ":/usr/bin:/bin",
             "NARVELI_BACKEND_DIR=" + userBackend_.string(), "NARVELI_SYSTEMD=0",
             "NARVELI_ROOT_HELPER=" + script_.string(), "NARVELI_DB_PASSWORD=" + token_, "bash",
             script_.string()});
    return output.value_or("<the script failed>");
  }
  std::vector<std::string> pkexecCalls() {
    std::vector<std::string> calls;
    std::istringstream in(readFile(root_ / "pkexec.calls"));
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }

  fs::path root_, userHome_, bin_, userBackend_, script_, minioPid_;
};

TEST_F(UnprivilegedInstallTest, APcThatHasEverythingAsksForNoPassword) {
  const std::string output = installAsUser();
  EXPECT_TRUE(pkexecCalls().empty()) << output;
  for (const std::string found :
       {"golang-go 이미 정상 설치되어 있습니다.", "redis-server 이미 정상 설치되어 있습니다.",
        "narveli 사용자가 이미 존재합니다.", "narveli 데이터베이스가 이미 존재합니다.",
        "minio 이미 정상 설치되어 있습니다."}) {
    EXPECT_NE(output.find("   " + found + "\n"), std::string::npos) << found << "\n" << output;
  }
  EXPECT_EQ(output.find("실패/경고"), std::string::npos) << output;
  EXPECT_EQ(output.find(token_), std::string::npos) << "the output holds the password";
}

TEST_F(UnprivilegedInstallTest, APcThatLacksPackagesAsksExactlyOnce) {
  // dpkg knows no Redis here; every other package is as installed.
  writeProgram(bin_ / "dpkg-query",
               "for a; do [ \"$a\" = redis-server ] && { echo un; exit 1; }; done\n"
               "exec /usr/bin/dpkg-query \"$@\"");
  // Nor does the role log in any more.
  ASSERT_EQ(superuserQuery("ALTER ROLE narveli PASSWORD 'other'"), "ALTER ROLE");
  const std::string output = installAsUser();
  const auto calls = pkexecCalls();
  ASSERT_EQ(calls.size(), 1u) << output;
  EXPECT_TRUE(std::regex_match(calls[0], std::regex("/bin/bash " + script_.string() +
                                                    " --root-steps [0-9]+ 1\\.22 with-password 0")))
      << calls[0];
  // The password reaches the root's side on its standard input, never on a command line.
  EXPECT_EQ(readFile(root_ / "pkexec.stdin"), token_ + "\n");
  EXPECT_NE(output.find(" ▶ 관리자 권한 작업 (패키지 / 데이터베이스 / 절전 설정) 시작...\n"),
            std::string::npos)
      << output;
}

TEST_F(UnprivilegedInstallTest, TheRootSideRefusesArgumentsItDoesNotKnow) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--root-steps", "1x", "none", "no-password", "0"},
           {"--root-steps", "1", "1.22; rm -rf /", "no-password", "0"},
           {"--root-steps", "1", "none", "maybe", "0"},
           {"--root-steps", "1", "none", "no-password", "2"},
       }) {
    std::vector<std::string> argv{"bash", script_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_FALSE(run(argv)) << args[2];
  }
}

}  // namespace
}  // namespace tollivan
