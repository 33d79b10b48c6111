#include "app/bindings.h"

#include "app/admin_gate.h"
#include "app/operations.h"

namespace tollivan {

void registerOperations(App& app, bridge::OperationTable& table) {
  const AdminGate& gate = app.gate();
  for (const OperationRow& row : operationRows()) {
    bridge::Operation operation = [&app, &row](const Json& args) { return row.handler(app, args); };
    table.add(row.name, row.access == Access::kOpen ? std::move(operation)
                                                    : gated(gate, std::move(operation)));
  }
  // A new version is healthy only once its page is answered.
  table.onAnswered([&updater = app.updater()] { updater.noteBridgeAnswered(); });
}

}  // namespace tollivan
