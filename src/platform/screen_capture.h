#pragma once

#include <string>

namespace tollivan::platform {

// The capture child's side: writes the primary monitor's picture as PNG to `path`. Returns
// the process's exit status; failures are explained on standard error.
int captureScreenToFile(const std::string& path);

}  // namespace tollivan::platform
