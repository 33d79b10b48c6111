#pragma once

#include <string>
#include <vector>

namespace tollivan {

// Ends, by force, every process of this user running the backend tree's own server program
// (<backendDir>/api-server; never a program of the same name elsewhere) and every process
// listening on the server's port, except those in `spare`. Both cleanups run at once;
// returns when both have finished. Best effort: nothing is reported.
void killPort5200(const std::string& backendDir, const std::vector<int>& spare = {});

}  // namespace tollivan
