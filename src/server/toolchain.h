#pragma once

#include <string>

namespace tollivan {

// The user's own program directory, put in front of PATH before the first build so that
// tools installed per user are found: $HOME/.local/bin.
std::string shimsDir();

// Puts the shims directory in front of the program's own PATH unless PATH already holds
// its text; children started later inherit the change.
void ensureShimsDirOnPath();

// The go command to build with: go on the PATH, else the first existing well-known
// install location, else the bare name "go" (whose start then fails).
std::string chooseGoToolchain();

}  // namespace tollivan
