#pragma once

#include <string>

#include "app/app.h"
#include "bridge/operation_table.h"

namespace tollivan {

// Runs the dashboard window (with its tray icon) until the program quits, showing the
// carried page at `page`. Returns the process's exit code.
int runWindowMode(App& app, const bridge::OperationTable& operations, const std::string& page,
                  int argc, char** argv);

}  // namespace tollivan
