#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace tollivan::platform {

// Replaces the running program with `program` started with `args` (after its name), in the
// same process: the process id, the environment and the working directory stay, every
// thread and every open descriptor beyond the standard three go (the single-instance lock
// and the listening port with them). Returns only when it could not.
Status replaceProcessImage(const std::string& program, const std::vector<std::string>& args);

// Goes on in a new process of its own session whose parent has already ended, so that a
// caller waiting for this process sees it end at once. False (in the one process there is)
// when no new process could be made. Only for a program that has not started a thread yet.
bool continueDetached();

// Whether process `pid` is alive and runs the program file `program` (also when that file
// has since been replaced).
bool runsProgram(int pid, const std::string& program);

// Whether the program runs with root's rights.
bool runsAsRoot();

// SIGTERM to `pid`, then SIGKILL when it is still there after `graceSeconds`.
void endProcess(int pid, int graceSeconds);

}  // namespace tollivan::platform
