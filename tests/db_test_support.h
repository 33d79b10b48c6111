#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/records_json.h"
#include "app_places.h"
#include "common/backend_dir.h"
#include "db/admin_database.h"
#include "pg_cluster.h"
#include "test_support.h"

namespace tollivan::testing_support {

// The throwaway cluster shared by the database tests of this process: started by the first
// test that needs it, stopped when the tests end.
PgCluster& sharedCluster();

// The client's answer when no server serves the local socket of .env's port (a local host
// is never tried over TCP then).
inline constexpr const char* kNoLocalServer = "No such file or directory";

// A port on 127.0.0.1 on which nothing listens for as long as the object lives.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A database test: a fresh database with the fixture schema in the shared cluster, and a
// working directory whose backend/.env points the code at it with the ordinary login and a
// master key of 32 hexadecimal characters, as provisioning writes it.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs fixture SQL as the superuser in this test's database.
  void sql(const std::string& statements);
  // The first column of the first row, "NULL" for NULL, "" without a row.
  std::string scalar(const std::string& query);
  // Loads a file of tests/fixtures/db.
  void loadFixture(const std::string& name);
  // A hash of every row of every fixture table that exists: equal before and after means
  // that nothing changed.
  std::string snapshot();

  // Rewrites backend/.env: the connection settings of this test (or `overrides`, where a key
  // is given; an empty value writes "KEY="), then `extraLines` as they stand.
  void writeEnv(const std::map<std::string, std::string>& overrides = {},
                const std::string& extraLines = "");
  // backend/.env with the settings of a server that cannot be reached.
  void pointAtClosedPort();

  // The master key of backend/.env, and a value protected under it.
  const std::string& key() const { return key_; }
  std::string seal(std::string_view plain) const;

  // The cluster of this test's database; a test that stops its server brings its own.
  virtual PgCluster& cluster() { return sharedCluster(); }
  const std::string& dbname() const { return dbname_; }

  // The database operations, finding the backend tree from the working directory.
  db::AdminDatabase db{findBackendDir};
  // Where a program made by this test keeps its settings and state: inside the test's own
  // working directory.
  App::Places places() const { return placesIn(home_->path()); }
  // The whole program, for the tests of what the page receives; made on first use.
  App& pageApp() {
    if (!pageApp_) pageApp_ = std::make_unique<App>(places());
    return *pageApp_;
  }

 private:
  std::unique_ptr<App> pageApp_;
  std::unique_ptr<ClosedPort> closed_;
  std::string dbname_;
  std::string key_;
  std::unique_ptr<TempDir> home_;
  std::filesystem::path previousDir_;
};

}  // namespace tollivan::testing_support
