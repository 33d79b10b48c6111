#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "common/error.h"
#include "common/log_sink.h"

namespace tollivan::provision {

// The backend's .env: created from its template with fresh per-machine secrets, or
// completed where a secret is missing. Calls are serialised, so two callers can never
// generate two different keys for the same file.
class EnvFile {
 public:
  // `backendDir` names the tree whose .env this is; `log` takes the dashboard lines.
  EnvFile(std::function<std::string()> backendDir, LogSink log)
      : backendDir_(std::move(backendDir)), log_(std::move(log)) {}

  // Creates .env from its template with fresh secrets, or completes a missing key.
  Status ensure();
  // Like ensure(), but only when the file does not exist yet.
  Status ensureExists();

 private:
  Status ensureLocked();

  std::function<std::string()> backendDir_;
  LogSink log_;
  std::mutex mu_;
};

}  // namespace tollivan::provision
