#pragma once

#include <string>

#include "common/error.h"

namespace tollivan::support {

// Takes a picture of the primary monitor and returns it as "data:image/png;base64,...".
// The picture is taken by `captureProgram --capture-screen <file>` (the program itself, so
// that the windowing library runs in a process of its own and never beside the window's
// main loop), written to a new file in `tempDir`, read back and removed.
Result<std::string> captureScreenshot(const std::string& captureProgram,
                                      const std::string& tempDir);

}  // namespace tollivan::support
