#pragma once

#include <string>

#include "app/app.h"
#include "bridge/operation_table.h"

namespace tollivan {

struct WindowOptions {
  // The carried page the window shows.
  std::string page = "/index.html";
  // Whether a WebDriver session may drive the window (test builds only).
  bool automation = false;
};

// Runs the dashboard window (with its tray icon) until the program quits. Returns the
// process's exit code.
int runWindowMode(App& app, const bridge::OperationTable& operations, const WindowOptions& options,
                  int argc, char** argv);

}  // namespace tollivan
