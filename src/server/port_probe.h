#pragma once

#include <string>

namespace tollivan {

// Whether something accepts TCP connections on 127.0.0.1 at `port` (decimal text such
// as "6379"), waiting at most 500 ms. Text that is not a port number answers false.
bool checkPort(const std::string& port);

// Returns once nothing accepts connections on 127.0.0.1:5200 any more, or after 20
// attempts (about 1.4 s) when something keeps holding the port.
void waitForPortCleared();

}  // namespace tollivan
