/*
 * Runs SQL through libpq and turns its results and failures into values and one-line errors. exec
 * and commit share run, which collects a complete result; query starts a single-row fetch and
 * hands the session to a Rows object, which reads on from the same PGconn. Both paths check the
 * values, connect on first use, then send. libpq takes no new command until PQgetResult has
 * returned null, so query drains the session after a failure or an empty result, and Rows does so
 * at its end or destruction.
 */
#include "db/connection.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <vector>

#include "common/backend_dir.h"
#include "db/open_session.h"

namespace tollivan::db {

namespace {

// The page shows an error on one line: libpq's own texts run over several, with the
// continuation lines indented.
std::string oneLine(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view part = text.substr(0, end);
    // Without a newline this was the last line; substr(npos + 1) would start over at 0 and never
    // end.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto first = part.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    part = part.substr(first, part.find_last_not_of(" \t\r") - first + 1);
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// A failed statement as "<severity>: <server message> (SQLSTATE <code>)"; errors that the
// client raised itself (a lost or refused connection) carry no code and keep libpq's text.
Error resultError(const PGresult* res, const PGconn* conn) {
  if (res != nullptr) {
    const char* sqlstate = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    if (sqlstate != nullptr && primary != nullptr) {
      const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY);
      return fail(oneLine(fmt::format(
          "{}: {} (SQLSTATE {})", severity != nullptr ? severity : "ERROR", primary, sqlstate)));
    }
    const char* message = PQresultErrorMessage(res);
    if (message != nullptr && *message != '\0') return fail(oneLine(message));
  }
  std::string text = oneLine(PQerrorMessage(conn));
  return fail(text.empty() ? "unknown PostgreSQL client error" : std::move(text));
}

void drain(PGconn* conn) {
  while (PGresult* r = PQgetResult(conn)) PQclear(r);
}

// Values as C strings, in statement order. Their count is handed to libpq unclipped up to
// its own limit, so that too many values are refused by the client, not cut short here.
struct ParamArray {
  // Stores pointers into the caller's strings, so params must stay alive and unchanged while this
  // is in use.
  explicit ParamArray(std::span<const std::string> params) {
    values.reserve(params.size());
    for (const std::string& p : params) values.push_back(p.c_str());
  }
  int count() const { return static_cast<int>(std::min<std::size_t>(values.size(), INT_MAX)); }
  const char* const* data() const { return values.empty() ? nullptr : values.data(); }
  std::vector<const char*> values;
};

}  // namespace

// --- Rows ---

Rows::Rows(pg_conn* conn, pg_result* first) : conn_(conn), pending_(first) {
  // No first row means query has already drained the connection, so next() is false at once.
  if (first == nullptr) done_ = true;
}

// Leaves the source with no results and done_ set; otherwise both destructors would clear the same
// result and the source would drain rows the new object still needs.
Rows::Rows(Rows&& other) noexcept
    : conn_(other.conn_),
      pending_(std::exchange(other.pending_, nullptr)),
      row_(std::exchange(other.row_, nullptr)),
      done_(std::exchange(other.done_, true)),
      fetchError_(std::move(other.fetchError_)) {}

Rows::~Rows() {
  clearRow();
  if (pending_ != nullptr) PQclear(pending_);
  // Uses conn_, so an unfinished Rows must be destroyed before its connection is closed.
  if (!done_) drain(conn_);
}

void Rows::clearRow() {
  if (row_ != nullptr) PQclear(row_);
  row_ = nullptr;
}

bool Rows::next() {
  clearRow();
  if (pending_ != nullptr) {
    // The first call hands over the row that query fetched to learn whether the statement worked.
    row_ = std::exchange(pending_, nullptr);
    return true;
  }
  if (done_) return false;
  PGresult* r = PQgetResult(conn_);
  if (r != nullptr && PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
    row_ = r;
    return true;
  }
  // Single-row mode ends with an empty PGRES_TUPLES_OK; another status means the fetch broke off,
  // after rows already handed out.
  if (r != nullptr && PQresultStatus(r) != PGRES_TUPLES_OK) fetchError_ = resultError(r, conn_);
  PQclear(r);
  drain(conn_);
  done_ = true;
  return false;
}

// Row 0, because each result in single-row mode holds one row. Needs a next() that returned true,
// as do the readers below.
bool Rows::isNull(int col) const {
  return PQgetisnull(row_, 0, col) != 0;
}

// The view points into row_ and ends with it, at the following next() or the destructor.
std::string_view Rows::text(int col) const {
  return {PQgetvalue(row_, 0, col), static_cast<std::size_t>(PQgetlength(row_, 0, col))};
}

std::string_view Rows::columnName(int col) const {
  const char* name = PQfname(row_, col);
  return name != nullptr ? name : "";
}

Error Rows::scanError(int col, std::string_view what) const {
  return fail(fmt::format("read column \"{}\": {}", columnName(col), what));
}

Result<std::string> Rows::textValue(int col) const {
  if (isNull(col)) return scanError(col, "cannot convert NULL to a text");
  return std::string(text(col));
}

std::string Rows::textOrEmpty(int col) const {
  return isNull(col) ? "" : std::string(text(col));
}

Result<std::int64_t> Rows::intValue(int col) const {
  if (isNull(col)) return scanError(col, "cannot convert NULL to an integer");
  const std::string_view t = text(col);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole text must be a number within 64 bits: "42" gives 42, "42a" stops early and is
  // refused.
  if (ec != std::errc{} || end != t.data() + t.size()) {
    return scanError(col, fmt::format("cannot convert \"{}\" to an integer", t));
  }
  return value;
}

Result<bool> Rows::boolValue(int col) const {
  if (isNull(col)) return scanError(col, "cannot convert NULL to a boolean");
  const std::string_view t = text(col);
  if (t == "t") return true;
  if (t == "f") return false;
  return scanError(col, fmt::format("cannot convert \"{}\" to a boolean", t));
}

// --- Connection ---

Connection::Connection(DbSettings settings) : settings_(std::move(settings)) {}

Connection::Connection(Connection&& other) noexcept
    : settings_(std::move(other.settings_)),
      conn_(std::exchange(other.conn_, nullptr)),
      connectError_(std::move(other.connectError_)) {}

Connection::~Connection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

// Tries once and remembers the outcome: conn_ on success, connectError_ on failure, so later
// statements do not try again.
Status Connection::connect() {
  if (conn_ != nullptr) return ok();
  if (connectError_) return *connectError_;
  PGconn* conn = openSession(settings_);
  if (conn == nullptr) {
    connectError_ = fail("out of memory allocating a PostgreSQL connection");
  } else if (PQstatus(conn) != CONNECTION_OK) {
    // Copied out before PQfinish, which frees the connection's message.
    connectError_ = resultError(nullptr, conn);
    PQfinish(conn);
  } else {
    // Server notices ("already exists, skipping") are not errors, and the program's standard
    // error belongs to its own process log.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    conn_ = conn;
    return ok();
  }
  return *connectError_;
}

namespace {

// libpq takes values as C strings and would end one silently at a NUL byte, which no
// PostgreSQL text can hold; such a value is refused as the server refuses it.
Status checkParams(std::span<const std::string> params) {
  for (const std::string& p : params) {
    if (p.find('\0') != std::string::npos) {
      return fail("ERROR: invalid byte sequence for encoding \"UTF8\": 0x00 (SQLSTATE 22021)");
    }
  }
  return ok();
}

}  // namespace

Result<std::string> Connection::run(std::string_view sql, std::span<const std::string> params) {
  // Checked first, so a refused value does not open a session.
  if (Status valid = checkParams(params); !valid) return valid.error();
  if (Status connected = connect(); !connected) return connected.error();
  const std::string text(sql);
  const ParamArray values(params);
  PGresult* res = PQexecParams(conn_, text.c_str(), values.count(), nullptr, values.data(), nullptr,
                               nullptr, 0);
  // libpq returns null when it could not run the command at all; that counts as a fatal error.
  const ExecStatusType status = res != nullptr ? PQresultStatus(res) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    Error error = resultError(res, conn_);
    PQclear(res);
    return error;
  }
  // The tag lives inside res, so it is copied before PQclear.
  std::string tag = PQcmdStatus(res);
  PQclear(res);
  return tag;
}

Status Connection::exec(std::string_view sql, std::span<const std::string> params) {
  auto tag = run(sql, params);
  if (!tag) return tag.error();
  return ok();
}

Status Connection::commit() {
  auto tag = run("COMMIT", {});
  if (!tag) return tag.error();
  // The server answers COMMIT in an aborted transaction with the tag "ROLLBACK" and no error, so
  // only the tag tells.
  if (*tag == "ROLLBACK") return fail("commit unexpectedly resulted in rollback");
  return ok();
}

Result<Rows> Connection::query(std::string_view sql, std::span<const std::string> params) {
  if (Status valid = checkParams(params); !valid) return valid.error();
  if (Status connected = connect(); !connected) return connected.error();
  const std::string text(sql);
  const ParamArray values(params);
  if (PQsendQueryParams(conn_, text.c_str(), values.count(), nullptr, values.data(), nullptr,
                        nullptr, 0) != 1) {
    // Read before drain, whose PQgetResult calls may change the connection's message.
    Error error = resultError(nullptr, conn_);
    drain(conn_);
    return error;
  }
  // Row by row, so that a failure while fetching later rows leaves the earlier ones usable.
  PQsetSingleRowMode(conn_);
  // Fetched now so that a statement the server refuses is query's error rather than the first
  // next()'s.
  PGresult* first = PQgetResult(conn_);
  const ExecStatusType status = first != nullptr ? PQresultStatus(first) : PGRES_FATAL_ERROR;
  if (status == PGRES_SINGLE_TUPLE) return Rows(conn_, first);
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
    // No rows: drained here, so the connection is ready even while the empty Rows lives.
    PQclear(first);
    drain(conn_);
    return Rows(conn_, nullptr);
  }
  Error error = resultError(first, conn_);
  PQclear(first);
  drain(conn_);
  return error;
}

Result<Connection> getDBConn(const std::string& backendDir) {
  return Connection(readDbSettings(backendDir));
}

Result<Connection> getDBConn() {
  return getDBConn(findBackendDir());
}

// A count of 3 gives "$1,$2,$3"; 0 gives an empty string, so callers handle an empty list
// themselves.
std::string placeholderList(std::size_t n) {
  std::string out;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i > 1) out += ',';
    out += '$';
    out += std::to_string(i);
  }
  return out;
}

}  // namespace tollivan::db
