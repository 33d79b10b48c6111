#include "db/open_session.h"

#include <libpq-fe.h>

#include <vector>

namespace tollivan::db {

pg_conn* openAt(const DbSettings& settings, const char* host, const char* requirePeer) {
  // Keyword and value arrays rather than a connection string: no value can be read as
  // another keyword, whatever quotes, spaces or backslashes it holds, and expand_dbname=0
  // keeps a database name that looks like a connection string a plain name.
  std::vector<const char*> keys{
      "host", "port", "user", "dbname", "sslmode", "options", "client_encoding", "connect_timeout"};
  std::vector<const char*> values{host,
                                  settings.port.c_str(),
                                  settings.user.c_str(),
                                  settings.dbname.c_str(),
                                  settings.sslmode.c_str(),
                                  "-c DateStyle=ISO",
                                  "UTF8",
                                  "10"};
  if (requirePeer != nullptr) {
    keys.push_back("requirepeer");
    values.push_back(requirePeer);
  }
  if (settings.password) {
    keys.push_back("password");
    values.push_back(settings.password->c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  return PQconnectdbParams(keys.data(), values.data(), 0);
}

}  // namespace tollivan::db
