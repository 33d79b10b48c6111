// The user listing with 10,000 accounts whose name, telephone and e-mail are protected
// values, against the same statement run through psql into /dev/null in the same run.
// Both include starting a session; the listing also decrypts 30,000 values and builds the
// records. Starts its own throwaway PostgreSQL cluster.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/app.h"
#include "backend_crypto.h"
#include "common/random.h"
#include "db/users.h"
#include "pg_cluster.h"
#include "platform/process.h"
#include "test_locations.h"

namespace {

namespace fs = std::filesystem;
using tollivan::testing_support::PgCluster;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = 10000;
// Counted rounds. The loop in main runs one more, and the odd number gives the median a true
// middle element.
constexpr int kRounds = 7;
const std::string kDb = "bench_users";

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's rounds in run order. With seven values it returns
// index 3. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// 10,000 accounts of one school: teachers, students, and parents linked to a student each.
void fill(PgCluster& cluster, const std::string& key) {
  std::ifstream schema(fs::path(test_locations::fixturesDir) / "db" / "schema.sql");
  std::stringstream text;
  text << schema.rdbuf();
  cluster.exec(kDb, text.str());
  cluster.exec(kDb,
               "INSERT INTO schools (id, name) VALUES "
               "('5c0f0000-0000-4000-8000-000000000001', '한빛고등학교')");
  // Uses the same key that main writes to .env as AES_MASTER_KEY, so the listing can decrypt what
  // is stored here.
  const auto seal = [&](const std::string& plain) {
    return tollivan::testutil::sealForBackend(plain, key);
  };
  std::string users =
      "INSERT INTO users (id, school_id, name, phone, email, role, grade, class_num, number, "
      "gender, position, created_at) VALUES ";
  std::string links = "INSERT INTO parent_students VALUES ";
  for (int i = 0; i < kAccounts; ++i) {
    const std::string id = fmt::format("00000000-0000-4000-8000-{:012d}", i);
    // Out of every 20 accounts, 1 is a teacher, 5 are parents and 14 are students: 500, 2,500 and
    // 7,000 in all. A multiple of 20 is also a multiple of 4, so the teacher and parent tests
    // never overlap.
    const char* role = i % 20 == 0 ? "teacher" : (i % 4 == 3 ? "parent" : "student");
    if (i > 0) users += ',';
    // Each account is one minute older than the one before it, so no two share a created_at. The
    // telephone for i = 1234 is 010-0012-1234; the last index, 9999, still fits four digits.
    users += fmt::format(
        "('{}', '5c0f0000-0000-4000-8000-000000000001', '{}', '{}', '{}', '{}', {}, {}, {}, "
        "'{}', {}, now() - interval '{} minutes')",
        id, seal(fmt::format("사용자{:05d}", i)),
        seal(fmt::format("010-{:04d}-{:04d}", i / 100, i)),
        seal(fmt::format("user{}@school.kr", i)), role,
        std::string(role) == "parent" ? "NULL" : "2", std::string(role) == "parent" ? "NULL" : "3",
        i % 30, i % 2 ? "M" : "F", std::string(role) == "teacher" ? "'담임'" : "NULL", i);
    // A parent has i % 4 == 3, so account i - 1 has remainder 2 and is a student, never a teacher.
    // The first link is parent 3 to student 2.
    if (std::string(role) == "parent") {
      // The text ends in a space until the first pair is added, so the closing bracket tells
      // whether a comma is due. Testing i > 0 would not do, since the first parent comes at i = 3.
      if (links.back() == ')') links += ',';
      links += fmt::format("('{}', '00000000-0000-4000-8000-{:012d}')", id, i - 1);
    }
  }
  cluster.exec(kDb, users);
  cluster.exec(kDb, links);
  // Refreshes the planner's statistics after the bulk load, so that plans do not rest on an empty
  // table.
  cluster.exec(kDb, "ANALYZE");
  // The statement's planned cost makes the server compile it with JIT first (about 0.4 s
  // here), the same for both sides; without it the comparison shows the client's share.
  cluster.exec(kDb, "ALTER DATABASE " + kDb + " SET jit = off");
  cluster.grantAll(kDb);
}

}  // namespace

int main() {
  auto cluster = PgCluster::start();
  cluster->createDatabase(kDb);
  auto key = tollivan::randHex(16);
  if (!key) return 1;
  fill(*cluster, *key);

  // A backend tree whose .env points at the cluster, as provisioning would write it.
  const fs::path home = fs::temp_directory_path() / fmt::format("tollivan-bench-{}", ::getpid());
  fs::create_directories(home / "backend");
  const tollivan::DbSettings s = cluster->appSettings(kDb);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the App is built.
  std::ofstream(home / "backend" / ".env")
      << "DB_HOST=" << s.host << "\nDB_PORT=" << s.port << "\nDB_USER=" << s.user
      << "\nDB_PASSWORD=" << *s.password << "\nDB_NAME=" << s.dbname
      << "\nDB_SSLMODE=disable\nAES_MASTER_KEY=" << *key << "\n";
  const fs::path previous = fs::current_path();
  fs::current_path(home);

  tollivan::platform::ProcessSpec psql;
  psql.program = cluster->bindir() + "/psql";
  // No psqlrc, unaligned output and rows only, which keeps psql's own formatting work small.
  psql.args = {
      "-X",   "-q",       "-A",   "-t", "-h",     s.host, "-p",
      s.port, "-U",       s.user, "-d", s.dbname, "-c",   tollivan::db::userListingStatement(true),
      "-o",   "/dev/null"};
  // Starts from this process's environment and adds the password, so psql does not stop to ask for
  // it.
  psql.env = tollivan::platform::currentEnvironment();
  psql.env->push_back("PGPASSWORD=" + *s.password);
  psql.output = tollivan::platform::OutputMode::Discard;

  auto app = std::make_unique<tollivan::App>(tollivan::App::Places{
      .configDir = (home / "config").string(), .stateDir = (home / "state").string()});
  std::vector<double> listing;
  std::vector<double> baseline;
  int status = 0;
  for (int round = 0; round <= kRounds; ++round) {
    auto start = Clock::now();
    auto users = app->database().GetDBUsers();
    const double listed = msSince(start);
    // The order matters: the call's success, the presence of a list and its size are checked
    // before row 0 is read. The name prefix then shows that the values came back decrypted.
    if (!users || !users->has_value() || (*users)->size() != kAccounts ||
        (**users)[0].Name.rfind("사용자", 0) != 0) {
      std::fprintf(stderr, "listing failed: %s\n",
                   users ? "wrong rows" : users.error().text().c_str());
      status = 1;
      break;
    }
    start = Clock::now();
    auto child = tollivan::platform::Process::start(psql);
    if (!child || !(*child)->wait()) {
      std::fprintf(stderr, "psql failed\n");
      status = 1;
      break;
    }
    const double viaPsql = msSince(start);
    if (round == 0) continue;  // warm-up: caches of server, client and disk
    listing.push_back(listed);
    baseline.push_back(viaPsql);
  }

  // Failures break out of the loop instead of returning, so this clean-up runs for them too. The
  // old directory is restored before home is deleted.
  fs::current_path(previous);
  fs::remove_all(home);
  if (status != 0) return status;
  // With status 0 both lists hold seven values, as median and min_element need.
  const double ours = median(listing);
  const double theirs = median(baseline);
  std::printf("accounts listed:                 %d (3 protected values each)\n", kAccounts);
  std::printf("GetDBUsers, median of %d:         %.1f ms (best %.1f)\n", kRounds, ours,
              *std::min_element(listing.begin(), listing.end()));
  std::printf("psql, same statement, /dev/null: %.1f ms (best %.1f)\n", theirs,
              *std::min_element(baseline.begin(), baseline.end()));
  // Above 1 the listing is the slower side: 150 ms against 100 ms prints 1.50x. The aim is only
  // printed and does not affect the exit status.
  std::printf("ratio:                           %.2fx (aim: at most 1.5x)\n", ours / theirs);
  return 0;
}
