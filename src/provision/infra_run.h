#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "platform/process.h"

// How this system runs the installation script: the one part of the installation that differs
// between Linux (the carried bash script, one pkexec) and Windows (the PowerShell script, one
// UAC prompt for PostgreSQL's installer). infra_install.cpp does the rest the same way on both.
namespace tollivan::provision {

struct InstallRunInputs {
  std::string backendDir;  // may be empty
  // The installed copy of the script. Linux: the root's, run by pkexec when root owns it and
  // nobody else can change it. Windows: the one beside tollivan.exe, run when its bytes are
  // the ones the program carries.
  std::string installedScript;
  // Where a copy of the carried script is written when the installed one is not used.
  std::string tempDir;
  // Windows: where the PostgreSQL superuser's password is kept.
  std::string stateDir;
  // Windows: the PowerShell program; empty for the system's own.
  std::string powershell = {};
  bool systemd = false;
};

// A prepared run: the command (the caller adds its environment and its output), the settings
// the script reads from its environment (the role's passwords aside), and what must last
// while it runs (the script's file). Settings may hold a secret: the caller wipes them.
struct InstallRun {
  platform::ProcessSpec command;
  std::vector<std::pair<std::string, std::string>> settings;
  std::shared_ptr<void> keep;
};

Result<InstallRun> prepareInstallRun(const InstallRunInputs& inputs);

// Where the installed copy of the script is on this system.
std::string installedInfraScript();

}  // namespace tollivan::provision
