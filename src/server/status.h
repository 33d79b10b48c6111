#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/supervisor.h"

namespace tollivan::server {

// What the page draws the server's state from.
struct ServerStatus {
  bool IsRunning = false;
  std::string Uptime;
  std::string AiTier = "free";
};

// Whether each prerequisite of the backend is there.
struct DependencyStatus {
  bool Postgres = false;
  bool Redis = false;
  bool Minio = false;
  bool Go = false;
};

// The questions the page polls: the server's state, the PC's address, the prerequisites.
class Probes {
 public:
  // `serverState` tells whether the server runs and since when.
  explicit Probes(std::function<ServerState()> serverState)
      : serverState_(std::move(serverState)) {}

  ServerStatus GetStatus() const;
  std::string GetLocalIP() const;
  DependencyStatus CheckDependencies() const;

 private:
  std::function<ServerState()> serverState_;
};

}  // namespace tollivan::server
