#pragma once

#include <functional>
#include <mutex>
#include <optional>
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

  // DB_PASSWORD before and after renewDatabasePassword() changed it.
  struct RenewedPassword {
    std::string previous;
    std::string current;
  };
  // For a database role about to be made: when DB_PASSWORD still holds the value of the
  // template (.env.example), which every installation shares, it gets 32 fresh random
  // characters. Nothing changes (nullopt) when the value is someone's own, or there is no
  // template to compare with. The file keeps its mode; no value reaches the log.
  Result<std::optional<RenewedPassword>> renewDatabasePassword();
  // Puts the previous DB_PASSWORD back, unless the value is no longer the renewed one.
  Status restoreDatabasePassword(const RenewedPassword& renewed);

 private:
  Status ensureLocked();

  std::function<std::string()> backendDir_;
  LogSink log_;
  std::mutex mu_;
};

}  // namespace tollivan::provision
