#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/json.h"
#include "common/error.h"

namespace tollivan {

class App;

// Whether an operation answers while the dashboard is locked.
enum class Access { kOpen, kUnlockedOnly };

// "open" or "unlocked only".
std::string_view accessText(Access access);

// One operation the page may call: the name it is called by, who may call it, and what it
// does with the program. The handler reads its JSON arguments itself.
struct OperationRow {
  std::string name;
  Access access;
  std::function<Result<Json>(App& app, const Json& args)> handler;
};

// Every operation of the program, each once: the one place that names them, so that the
// gate, the bindings and their tests cannot miss one.
std::span<const OperationRow> operationRows();

// The table without its handlers, [{"name", "access"}, ...] in the table's order: what
// `tollivan --operations` prints for the people and tests that check the gate.
Json describeOperations();

}  // namespace tollivan
