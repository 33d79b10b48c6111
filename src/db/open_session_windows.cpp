#include "db/open_session.h"

namespace tollivan::db {

// Windows' PostgreSQL has no Unix-domain socket whose owner the client can check: the local
// server is reached over TCP as DB_HOST says.
pg_conn* openSession(const DbSettings& settings) {
  return openAt(settings, settings.host.c_str(), nullptr);
}

}  // namespace tollivan::db
