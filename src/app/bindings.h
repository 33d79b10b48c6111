#pragma once

#include "app/app.h"
#include "bridge/operation_table.h"

namespace tollivan {

// Registers every operation of `app` that the page may call.
void registerOperations(App& app, bridge::OperationTable& table);

}  // namespace tollivan
