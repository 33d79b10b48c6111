#include "app/bindings.h"

namespace tollivan {

void registerOperations(App& app, bridge::OperationTable& table) {
  using bridge::OperationTable;
  table.bind("GetLogs", std::function<std::vector<std::string>()>([&app] { return app.GetLogs(); }));
  table.bind("ClearLogs", std::function<void()>([&app] { app.ClearLogs(); }));
  table.bind("ShowWindow", std::function<void()>([&app] { app.ShowWindow(); }));
}

}  // namespace tollivan
