#pragma once

#include <string>
#include <string_view>

namespace tollivan::db {

// The machine's own PostgreSQL server as reached without the network: the directory of its
// Unix-domain socket and the user it runs as. Only a server run by that user is handed the
// password, and only the server's user can create a socket in Debian's directory.
struct LocalServer {
  std::string socketDir = "/var/run/postgresql";
  std::string owner = "postgres";
};

// Whether a DB_HOST names this machine: "localhost", "127.0.0.1", "::1" or nothing.
bool isLocalHost(std::string_view host);

// Where connections to a local host go: Debian's server unless replaced (the tests put their
// own clusters here).
LocalServer localServer();
void setLocalServer(LocalServer server);

}  // namespace tollivan::db
