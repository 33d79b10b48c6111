#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/error.h"

namespace tollivan::update {

// What the Windows updater script needs: the program it waits for, the installer and the
// installation it replaces, and the files of the update marks it reads and writes (the same
// files the Linux root helper and its watch leave, see update_marks.h).
struct UpdaterScriptPlan {
  std::string version;  // "v1.0.15", as the health mark holds it
  int programPid = 0;
  // The program's creation time in 100 ns units since 1601 (UTC): with the id it names the
  // process for good; 0 waits for the id alone.
  std::uint64_t programStart = 0;
  std::string installer;    // the checked installer, in the state directory
  std::string installDir;   // the installation the installer writes into (/D=)
  std::string backupDir;    // where the installation is copied aside for the rollback
  std::string program;      // tollivan.exe in installDir, started after the installer
  std::string programArgs;  // its command line after its name ("" for none)
  std::string logFile;      // the script's own progress
  std::string healthyMark;  // update-healthy
  std::string outFile;      // update-<v>.out: "installed <v>" once the installer succeeded
  std::string codeFile;     // update-<v>.code: 0 healthy, 1 failed, 3 undone
  std::chrono::seconds exitWait{60};
  std::chrono::seconds healthWait{120};
};

// The script's text (UTF-8, lines ended by "\n"). Every path goes in as one PowerShell
// single-quoted literal (provision::powershellQuote); the version must pass
// isSafeVersionText. Fails for a text that cannot be quoted or an unsafe version.
Result<std::string> updaterScript(const UpdaterScriptPlan& plan);

}  // namespace tollivan::update
