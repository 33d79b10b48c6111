#pragma once

#include <string>

#include "common/error.h"
#include "platform/process.h"

// The Windows side of the update's installation (install_flow_windows.cpp), exposed for its
// tests.
namespace tollivan::update {

// The hidden, detached start of the updater script: Windows PowerShell from the system
// directory with -NoProfile -NonInteractive -ExecutionPolicy Bypass -File <script>, without a
// window and outside the program's job, so that it outlives the program.
platform::ProcessSpec updaterScriptCommand(const std::string& script);

// Writes the script as update-<version>.ps1 into the program's state directory (which only
// the user may reach) with a UTF-8 byte order mark, without which Windows PowerShell 5.1 reads
// a script in the system's ANSI code page and garbles a Korean path. Returns its path.
Result<std::string> writeUpdaterScript(const std::string& stateDir, const std::string& version,
                                       const std::string& text);

}  // namespace tollivan::update
