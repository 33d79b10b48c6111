#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "common/error.h"
#include "common/log_sink.h"
#include "provision/env_file.h"
#include "provision/infra_run.h"
#include "provision/local_infra.h"

namespace tollivan::provision {

// The backend's prerequisites on this PC: starting the local Redis and MinIO, and the
// installation of everything with the carried script.
class Infrastructure {
 public:
  struct Deps {
    // The backend tree whose .env gives the database role its password; may be empty.
    std::function<std::string()> backendDir;
    // The dashboard log.
    LogSink log;
    // The tree's .env, made first on a bare PC.
    EnvFile& env;
    // Whether systemd manages this machine: then Redis and MinIO run as services.
    std::function<bool()> systemd = systemdRuns;
    // The installed copy of the installation script. Linux: the root's, which the package
    // installs, used when it is owned by root and writable by nobody else. Windows: the one
    // the installer puts beside tollivan.exe, run when it is the carried script.
    std::string installedScript = installedInfraScript();
    // Where the installation keeps what it must know next time (Windows: the PostgreSQL
    // superuser's password): the program's state directory.
    std::string stateDir;
    // Windows: the PowerShell program; empty for the system's own (a test gives a stand-in).
    std::string powershell = {};
  };

  // Whether this machine was booted with systemd.
  static bool systemdRuns();

  explicit Infrastructure(Deps deps) : deps_(std::move(deps)) {}

  // Starts Redis and MinIO when their ports are closed and their programs are installed.
  void ensureLocalInfra();
  // Installs and starts every prerequisite with the carried installation script, streaming
  // its lines into the dashboard log; returns when the script has ended, which can take
  // minutes. One run at a time: a call during a run is refused at once.
  Status InstallAndStartWithScoop();
  // Whether an installation is running now.
  bool installing() const;

 private:
  ServiceControl serviceControl() const;

  Deps deps_;
  mutable std::mutex mu_;
  bool installing_ = false;
};

}  // namespace tollivan::provision
