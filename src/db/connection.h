#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/env_settings.h"
#include "common/error.h"

// libpq's handles, kept out of the callers' includes.
struct pg_conn;
struct pg_result;

namespace tollivan::db {

class Connection;

// The rows of one statement, fetched one at a time. It belongs to its Connection, must be
// dropped before the next statement runs on it, and reads whatever is left when dropped.
class Rows {
 public:
  Rows(Rows&& other) noexcept;
  Rows& operator=(Rows&&) = delete;
  ~Rows();

  // Moves to the next row. False at the end, and also when fetching a later row failed:
  // fetchError() then holds the client's error.
  bool next();
  const std::optional<Error>& fetchError() const { return fetchError_; }

  // The current row's column `col` (counted from 0): NULL or not, and its text form.
  bool isNull(int col) const;
  std::string_view text(int col) const;
  std::string_view columnName(int col) const;

  // Column readers that fail the way the client reports a value that does not fit its
  // field: NULL where a value is needed, or text that is no number, boolean or time.
  Result<std::string> textValue(int col) const;
  std::string textOrEmpty(int col) const;
  Result<std::int64_t> intValue(int col) const;
  Result<bool> boolValue(int col) const;
  // "read column "<name>": <what>", the form of every reader's failure above.
  Error scanError(int col, std::string_view what) const;

 private:
  friend class Connection;
  Rows(pg_conn* conn, pg_result* first);
  void clearRow();

  pg_conn* conn_;
  pg_result* pending_;  // the first row, fetched when the statement ran
  pg_result* row_ = nullptr;
  bool done_ = false;
  std::optional<Error> fetchError_;
};

// A session with the local database for one operation. Creating it contacts nobody: the
// server is reached when the first statement runs, so an unreachable server or a refused
// login is that statement's error. Closed when it goes. A local host is reached through the
// server's socket directory (see openSession), so its password goes to that server only.
//
// Statements are sent with their values as separate parameters, never inside the text, in
// text form and without declared types: the server infers each from the statement, so an
// identifier given as text compares with a uuid column. One statement per call.
class Connection {
 public:
  explicit Connection(DbSettings settings);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  // Runs a statement and drops its rows.
  Status exec(std::string_view sql, std::span<const std::string> params = {});
  // Runs a statement and hands its rows over one by one.
  Result<Rows> query(std::string_view sql, std::span<const std::string> params = {});
  // COMMIT; a transaction that the server had already aborted is reported as a failure.
  Status commit();

 private:
  Result<std::string> run(std::string_view sql, std::span<const std::string> params);
  Status connect();

  DbSettings settings_;
  pg_conn* conn_ = nullptr;
  // Set when the one attempt to connect failed; every statement then answers with it.
  std::optional<Error> connectError_;
};

// A connection with the settings of <backendDir>/.env (defaults without one).
Result<Connection> getDBConn(const std::string& backendDir);
// The same with the backend tree found now.
Result<Connection> getDBConn();

// "$1,$2,...,$n": the only text that a list of values puts into a statement.
std::string placeholderList(std::size_t n);

}  // namespace tollivan::db
