#pragma once

#include <string>

namespace tollivan::platform {

// The running program's file, with symbolic links resolved; empty when it cannot be had.
std::string resolvedProgramPath();

// The running program's process id.
int currentProcessId();

// Makes sure the user's programs-to-run-at-login list names `programPath`, started in
// `workingDir` ("" for none): the entry is read, the program compared without regard to
// letter case, and written only when either differs. It is never deleted. Nothing is
// reported. `configHome` empty means the user's default.
void registerAtLogin(const std::string& programPath, const std::string& workingDir = "",
                     const std::string& configHome = "");

// The entry's file, the program path it names now and the directory it starts in ("" when
// absent or unreadable).
std::string loginEntryPath(const std::string& configHome = "");
std::string loginEntryProgram(const std::string& configHome = "");
std::string loginEntryWorkingDir(const std::string& configHome = "");

}  // namespace tollivan::platform
