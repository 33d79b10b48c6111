#pragma once

#include "common/env_settings.h"

struct pg_conn;

namespace tollivan::db {

// A blocking login with `settings`, except that the server is looked for at `host` (a name,
// an address or a socket directory); with `requirePeer`, a socket's server must run as that
// user before anything, the password above all, is sent. Null only when out of memory.
pg_conn* openAt(const DbSettings& settings, const char* host, const char* requirePeer);

// A login where `settings` point, by the route this platform allows for the local server.
pg_conn* openSession(const DbSettings& settings);

}  // namespace tollivan::db
