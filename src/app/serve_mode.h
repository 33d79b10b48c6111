#pragma once

#include "app/app.h"
#include "bridge/operation_table.h"

namespace tollivan {

// Runs the program without a window: the page and the bridge on 127.0.0.1:`port` (0 picks
// a free one), until the program is asked to end. Returns the process's exit code.
int runServeMode(App& app, const bridge::OperationTable& operations, int port);

}  // namespace tollivan
