#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/log_sink.h"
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

// What the Go chip needs to tell whether an installed Go can build the backend's go.mod.
struct GoCheck {
  // The backend tree; empty (or no function) when there is none.
  std::function<std::string()> backendDir = {};
  // Where the chip explains a Go that is too old.
  LogSink log = {};
  // Where Go toolchains are installed side by side (go-1.19, go-1.23).
  std::string searchRoot = "/usr/lib";
};

// The questions the page polls: the server's state, the PC's address, the prerequisites.
class Probes {
 public:
  // `serverState` tells whether the server runs and since when.
  explicit Probes(std::function<ServerState()> serverState, GoCheck go = {})
      : serverState_(std::move(serverState)), go_(std::move(go)) {}

  ServerStatus GetStatus() const;
  std::string GetLocalIP() const;
  DependencyStatus CheckDependencies() const;

 private:
  std::function<ServerState()> serverState_;
  GoCheck go_;
  // The page polls every few seconds: the explanation is logged when it changes, not on
  // every poll, so that it does not push the server's own lines out of the log.
  mutable std::mutex warnedMu_;
  mutable std::string warned_;
};

}  // namespace tollivan::server
