#include <libpq-fe.h>

#include "db/local_server.h"
#include "db/open_session.h"

namespace tollivan::db {

namespace {

// Whether the server on the local socket answers and runs as the expected user: a refused
// login counts as an answer, a socket of anybody else's server or none at all does not.
bool realServerAnswers(const DbSettings& settings, const LocalServer& local) {
  const char* keys[] = {"host", "port", "user", "dbname", "requirepeer", "connect_timeout",
                        nullptr};
  const char* values[] = {local.socketDir.c_str(),
                          settings.port.c_str(),
                          settings.user.c_str(),
                          settings.dbname.c_str(),
                          local.owner.c_str(),
                          "10",
                          nullptr};
  return PQpingParams(keys, values, 0) == PQPING_OK;
}

}  // namespace

// A local host is reached through the server's socket, never over TCP first: while the
// server is down, anybody may listen on its port and ask for the password in clear text,
// whereas the socket directory admits only the server's user, and requirepeer checks it.
//
// An installation made before the socket took passwords authenticates socket logins by peer
// only, so the server refuses this login without asking for the password. Then, and only
// while the server just proven on the socket is running (and so holds its port), TCP is
// tried. A server that asked for the password and refused it keeps its answer.
pg_conn* openSession(const DbSettings& settings) {
  if (!isLocalHost(settings.host)) return openAt(settings, settings.host.c_str(), nullptr);
  const LocalServer local = localServer();
  PGconn* conn = openAt(settings, local.socketDir.c_str(), local.owner.c_str());
  if (conn == nullptr || PQstatus(conn) == CONNECTION_OK) return conn;
  if (PQconnectionUsedPassword(conn) != 0 || !realServerAnswers(settings, local)) return conn;
  PQfinish(conn);
  return openAt(settings, settings.host.c_str(), nullptr);
}

}  // namespace tollivan::db
