/*
 * Holds one process-wide description of the local PostgreSQL server behind a mutex.
 */
#include "db/local_server.h"

#include <mutex>

namespace tollivan::db {

namespace {

std::mutex& serverMutex() {
  static std::mutex mu;
  return mu;
}

// Hands out a reference, so the caller must hold serverMutex() while using it.
LocalServer& current() {
  static LocalServer server;
  return server;
}

}  // namespace

bool isLocalHost(std::string_view host) {
  return host.empty() || host == "localhost" || host == "127.0.0.1" || host == "::1";
}

LocalServer localServer() {
  std::lock_guard lock(serverMutex());
  return current();
}

void setLocalServer(LocalServer server) {
  std::lock_guard lock(serverMutex());
  current() = std::move(server);
}

}  // namespace tollivan::db
