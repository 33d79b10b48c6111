/*
 * Gives each database test a newly created database on a PostgreSQL cluster and a temporary
 * working directory whose backend/.env leads to it. SetUp builds these in order: database, schema,
 * key, directory, .env, socket location and finally the current directory; TearDown restores the
 * process-wide settings and drops the database. The SQL helpers go straight to the cluster by
 * database name, while the code under test finds its way through .env. Rewriting that file
 * therefore redirects the code under test and leaves the helpers working.
 */
#include "db_test_support.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "backend_crypto.h"
#include "common/random.h"
#include "db/local_server.h"
#include "test_locations.h"

namespace tollivan::testing_support {

namespace fs = std::filesystem;

namespace {

// A static inside the function is built on first use, so the slot does not depend on the order in
// which static objects are initialised.
std::unique_ptr<PgCluster>& clusterSlot() {
  static std::unique_ptr<PgCluster> cluster;
  return cluster;
}

// Stops the cluster once every test of the process has run.
class ClusterEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { clusterSlot().reset(); }
};

// Registered before main runs. gtest owns the environment and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kClusterEnvironment =
    ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

// Every table of the fixture schema, for snapshots.
constexpr const char* kTables[] = {
    "schools",
    "users",
    "parent_students",
    "knowledge_docs",
    "announcements",
    "sendocs",
    "school_events",
    "gatongs",
    "sendoc_recipients",
    "gatong_responses",
    "school_event_participants",
    "ai_analysis_logs",
    "student_counselings",
    "student_absences",
    "teacher_hr_records",
    "curriculum_plans",
    "curriculum_evaluations",
    "user_sessions",
};

}  // namespace

// The cluster starts on the first call, so a run that never asks for it does not pay for a server.
PgCluster& sharedCluster() {
  auto& cluster = clusterSlot();
  if (!cluster) cluster = PgCluster::start();
  return *cluster;
}

ClosedPort::ClosedPort() {
  // Bound but never listening: a connection attempt is refused at once.
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the kernel for a free one, and getsockname then reads which it chose. The
  // port stays taken for as long as the descriptor is open.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot reserve a port");
  }
  port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() {
  if (fd_ >= 0) ::close(fd_);
}

void DbTest::SetUp() {
  // The process id separates parallel test processes, and the counter separates the tests within
  // one.
  static std::atomic<int> counter{0};
  // A name with a space and a quote: it must reach the server untouched.
  dbname_ = "tolli van's db " + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  cluster().createDatabase(dbname_);
  loadFixture("schema.sql");
  auto k = randHex(16);
  ASSERT_TRUE(k) << k.error().text();
  key_ = *k;
  home_ = std::make_unique<TempDir>();
  fs::create_directories(home_->path() / "backend");
  // Needs the key, the backend directory and the database name set above.
  writeEnv();
  // A local DB_HOST reaches this test's cluster through its socket, as the machine's own
  // server is reached through Debian's.
  db::setLocalServer({.socketDir = cluster().socketDir().string(), .owner = cluster().owner()});
  previousDir_ = fs::current_path();
  fs::current_path(home_->path());
}

// gtest calls this even when SetUp stopped part way, hence the checks for empty members. The
// working directory is left before the fixture's members, the temporary directory among them, are
// destroyed.
void DbTest::TearDown() {
  db::setLocalServer({});
  if (!previousDir_.empty()) fs::current_path(previousDir_);
  if (!dbname_.empty()) cluster().dropDatabase(dbname_);
}

void DbTest::sql(const std::string& statements) {
  cluster().exec(dbname_, statements);
}

std::string DbTest::scalar(const std::string& query) {
  return cluster().scalar(dbname_, query);
}

void DbTest::loadFixture(const std::string& name) {
  std::ifstream in(fs::path(test_locations::fixturesDir) / "db" / name);
  if (!in) throw std::runtime_error("no fixture " + name);
  std::stringstream text;
  text << in.rdbuf();
  sql(text.str());
  // Rights are granted after the script has run, when its tables exist.
  cluster().grantAll(dbname_);
}

std::string DbTest::snapshot() {
  std::string out;
  for (const char* table : kTables) {
    out += table;
    out += '=';
    // Rows are sorted by their text, so the hash follows the contents and not the storage order.
    // COALESCE gives an empty table the hash of an empty text instead of NULL.
    out += scalar(std::string("SELECT CASE WHEN to_regclass('") + table +
                  "') IS NULL THEN 'missing' ELSE (SELECT md5(COALESCE(string_agg(t::text, ',' "
                  "ORDER BY t::text), '')) FROM " +
                  table + " t) END");
    out += '\n';
  }
  return out;
}

// Each call replaces the whole file, starting from the cluster's present settings: overrides and
// extra lines of earlier calls are gone, and a plain call picks up a new port after a restart.
void DbTest::writeEnv(const std::map<std::string, std::string>& overrides,
                      const std::string& extraLines) {
  const DbSettings s = cluster().appSettings(dbname_);
  std::map<std::string, std::string> values{{"DB_HOST", s.host},     {"DB_PORT", s.port},
                                            {"DB_USER", s.user},     {"DB_PASSWORD", *s.password},
                                            {"DB_NAME", s.dbname},   {"DB_SSLMODE", s.sslmode},
                                            {"AES_MASTER_KEY", key_}};
  for (const auto& [k, v] : overrides) values[k] = v;
  std::ofstream out(home_->path() / "backend" / ".env", std::ios::trunc);
  out << "# written by the test\n";
  for (const auto& [k, v] : values) out << k << '=' << v << '\n';
  // Written as given, so the caller supplies the line ends.
  out << extraLines;
}

void DbTest::pointAtClosedPort() {
  // Kept in the fixture so that no other process can take the port while the test runs.
  closed_ = std::make_unique<ClosedPort>();
  writeEnv({{"DB_PORT", std::to_string(closed_->port())}});
}

// Uses the key that .env carries as AES_MASTER_KEY, so the code under test can open the value.
std::string DbTest::seal(std::string_view plain) const {
  return testutil::sealForBackend(plain, key_);
}

}  // namespace tollivan::testing_support
