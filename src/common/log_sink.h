#pragma once

#include <functional>
#include <string>

namespace tollivan {

// Where a subsystem sends the lines it writes for the user (the dashboard log).
using LogSink = std::function<void(const std::string& message)>;

}  // namespace tollivan
