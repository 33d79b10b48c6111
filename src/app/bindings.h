#pragma once

#include "app/app.h"
#include "bridge/operation_table.h"

namespace tollivan {

// Binds every row of the operation table to `app`, the rows that are not open behind the
// administrator gate.
void registerOperations(App& app, bridge::OperationTable& table);

}  // namespace tollivan
