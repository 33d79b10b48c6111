#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/env_settings.h"
#include "platform/process.h"

struct pg_conn;

namespace tollivan::testing_support {

// A throwaway PostgreSQL cluster of this machine's server programs: its own data directory
// under the temporary directory, a free high port on 127.0.0.1 (never the system's 5432),
// stopped and removed when the object goes. As root, the server runs as the `postgres` user
// (initdb refuses root) and dies with the process that started it.
//
// Logins: the superuser `postgres` without a password over a Unix socket in the cluster's
// private directory, and one ordinary login with its password, over TCP or that socket,
// whose name and password hold quotes, spaces and backslashes, as the code under test must
// pass them through untouched. Sessions use Asia/Seoul time.
class PgCluster {
 public:
  // The socket rule of an installed PC: every login but the superuser's gives a password.
  static constexpr const char* kPasswordOnSocket = "local all all scram-sha-256\n";

  // Starts a cluster; throws std::runtime_error with the server's log when it cannot.
  static std::unique_ptr<PgCluster> start();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  int port() const { return port_; }
  // The directory of the server's Unix-domain socket, and the user the server runs as.
  const std::filesystem::path& socketDir() const { return dir_; }
  std::string owner() const;
  // The directory of the server's programs (psql among them).
  const std::string& bindir() const { return bindir_; }
  const std::string& appUser() const { return appUser_; }
  const std::string& appPassword() const { return appPassword_; }

  // How the ordinary login reaches database `dbname` over TCP.
  DbSettings appSettings(const std::string& dbname) const;

  // Creates an empty database owned by the superuser, in which the ordinary login may use
  // every table that `grantAll` is later called for.
  void createDatabase(const std::string& dbname);
  void dropDatabase(const std::string& dbname);
  // Runs SQL (several statements allowed) as the superuser; throws with the server's error.
  void exec(const std::string& dbname, const std::string& sql);
  // The first column of the first row as text, "NULL" for NULL, "" without a row.
  std::string scalar(const std::string& dbname, const std::string& sql);
  // Lets the ordinary login read and change every table of the database.
  void grantAll(const std::string& dbname);
  // A name quoted for use as an SQL identifier.
  static std::string quoteIdent(const std::string& name);

  // Replaces the rules for logins over the socket (pg_hba.conf's "local" lines) with
  // `localRules`, ahead of Debian's default `local all all peer`; the superuser keeps its
  // login. Takes effect when the server starts next.
  void setSocketRules(const std::string& localRules);

  // Stops the server with a fast shutdown, ending every session, and keeps its data.
  void halt() { stop(); }
  // Starts the stopped server again, on a new port.
  void resume() { launch(); }

 private:
  PgCluster() = default;
  void launch();
  void stop();
  // A superuser session on `dbname`, opened once and kept until the database is dropped.
  pg_conn* admin(const std::string& dbname);

  std::filesystem::path dir_;  // private to the cluster: data, socket
  std::string bindir_;
  int port_ = 0;
  std::unique_ptr<platform::Process> server_;
  std::string appUser_;
  std::string appPassword_;
  std::map<std::string, std::shared_ptr<pg_conn>> admin_;
};

}  // namespace tollivan::testing_support
