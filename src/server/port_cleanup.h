#pragma once

#include <vector>

namespace tollivan {

// Ends, by force, every process of this user named like the server program and every
// process listening on the server's port, except those in `spare`. Both cleanups run at
// once; returns when both have finished. Best effort: nothing is reported.
void killPort5200(const std::vector<int>& spare = {});

}  // namespace tollivan
