// A local database is reached through its server's socket, whose server must run as the
// expected user, so that whoever listens on the server's TCP port while it is down never
// gets the password; an installation whose socket takes no password keeps working over TCP
// while the server proven on the socket runs.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>

#include "common/env_settings.h"
#include "db/connection.h"
#include "db/local_server.h"
#include "db_test_support.h"
#include "fake_postgres.h"
#include "test_support.h"

namespace tollivan {
namespace {

using testing_support::DbTest;
using testing_support::FakePostgres;
using testing_support::PgCluster;
using testing_support::TempDir;

constexpr const char* kPassword = "the school's password";

TEST(LocalDatabaseSocket, WhoeverHoldsThePortWhileTheServerIsDownGetsNoPassword) {
  // The fake catches what libpq alone does with a password and a TCP address.
  {
    auto fake = FakePostgres::onLoopback();
    const std::string port = std::to_string(fake->port());
    const char* keys[] = {"host", "port", "user", "password", "sslmode", nullptr};
    const char* values[] = {"127.0.0.1", port.c_str(), "narveli", kPassword, "disable", nullptr};
    PQfinish(PQconnectdbParams(keys, values, 0));
    fake->stop();
    ASSERT_EQ(fake->passwords(), 1);
  }

  struct Case {
    const char* what;
    bool impostorSocket;  // a socket of this process's user where the server's would be
    const char* error;
  };
  const Case cases[] = {
      {"no server on the socket", false, testing_support::kNoLocalServer},
      {"the socket's server runs as another user", true, "requirepeer"},
  };
  for (const Case& c : cases) {
    for (const char* host : {"localhost", "127.0.0.1", ""}) {
      SCOPED_TRACE(std::string(c.what) + ", DB_HOST=" + host);
      const TempDir dir;
      auto tcp = FakePostgres::onLoopback();
      const std::string port = std::to_string(tcp->port());
      std::unique_ptr<FakePostgres> impostor;
      if (c.impostorSocket) impostor = FakePostgres::onSocket(dir.path() / (".s.PGSQL." + port));
      db::setLocalServer({.socketDir = dir.path().string(), .owner = "postgres"});

      db::Connection conn(dbSettingsFrom(parseEnvSettings(
          std::string("DB_HOST=") + host + "\nDB_PORT=" + port + "\nDB_PASSWORD=" + kPassword)));
      const Status s = conn.exec("SELECT 1");
      db::setLocalServer({});
      ASSERT_FALSE(s);
      EXPECT_NE(s.error().text().find(c.error), std::string::npos) << s.error().text();
      tcp->stop();
      EXPECT_EQ(tcp->logins(), 0);
      if (impostor) {
        impostor->stop();
        EXPECT_EQ(impostor->passwords(), 0);
      }
    }
  }
}

TEST(LocalDatabaseSocket, OnlyTheNamesOfThisMachineAreLocal) {
  for (const char* host : {"localhost", "127.0.0.1", "::1", ""}) {
    EXPECT_TRUE(db::isLocalHost(host)) << host;
  }
  for (const char* host : {"db.school.example", "10.0.0.5", "/var/run/postgresql", "LOCALHOST "}) {
    EXPECT_FALSE(db::isLocalHost(host)) << host;
  }
}

// Installations of several ages: a cluster of its own, whose socket rules change.
class LocalDatabaseTransition : public DbTest {
 protected:
  static void SetUpTestSuite() { own_ = PgCluster::start(); }
  static void TearDownTestSuite() { own_.reset(); }
  PgCluster& cluster() override { return *own_; }

  static inline std::unique_ptr<PgCluster> own_;
};

TEST_F(LocalDatabaseTransition, TcpOnlyWhileTheProvenServerRefusesTheSocketsMethod) {
  struct Case {
    const char* what;
    const char* socketRules;
    bool rightPassword;
    const char* owner;  // the expected server's user, when not the cluster's
    const char* route;  // where the session came from, or nullptr for a refused login
    const char* error;
  };
  const Case cases[] = {
      {"installed with the socket's password line", PgCluster::kPasswordOnSocket, true, nullptr,
       "socket", ""},
      {"installed before it: peer only", "", true, nullptr, "127.0.0.1", ""},
      {"the socket refuses a wrong password", PgCluster::kPasswordOnSocket, false, nullptr, nullptr,
       "password authentication failed"},
      {"peer only, but the socket's server is not the expected user's", "", true, "root", nullptr,
       "requirepeer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cluster().setSocketRules(c.socketRules);
    cluster().halt();
    cluster().resume();
    db::setLocalServer({.socketDir = cluster().socketDir().string(),
                        .owner = c.owner != nullptr ? c.owner : cluster().owner()});
    DbSettings settings = cluster().appSettings(dbname());
    if (!c.rightPassword) settings.password = "not " + *settings.password;
    db::Connection conn(settings);
    auto rows = conn.query("SELECT coalesce(host(inet_client_addr()), 'socket')");
    if (c.route == nullptr) {
      ASSERT_FALSE(rows);
      const std::string& text = rows.error().text();
      EXPECT_TRUE(text.starts_with("connection to server on socket")) << text;
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
      continue;
    }
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->text(0), c.route);
  }
}

}  // namespace
}  // namespace tollivan
