#include "app/bindings.h"

namespace tollivan {

namespace {

template <class Fn>
auto fn(Fn&& f) {
  return std::function(std::forward<Fn>(f));
}

}  // namespace

void registerOperations(App& app, bridge::OperationTable& table) {
  // Dashboard log.
  table.bind("GetLogs", fn([&app] { return app.GetLogs(); }));
  table.bind("ClearLogs", fn([&app] { app.ClearLogs(); }));
  // Shell.
  table.bind("ShowWindow", fn([&app] { app.ShowWindow(); }));
  // Supervisor and probes.
  table.bind("StartServer", fn([&app] { return app.StartServer(); }));
  table.bind("StopServer", fn([&app] { return app.StopServer(); }));
  table.bind("GetStatus", fn([&app] { return app.GetStatus(); }));
  table.bind("GetLocalIP", fn([&app] { return app.GetLocalIP(); }));
  table.bind("CheckDependencies", fn([&app] { return app.CheckDependencies(); }));
  // Version.
  table.bind("GetAppVersion", fn([&app] { return app.GetAppVersion(); }));
  table.bind("OpenExternalURL", fn([&app](const std::string& url) { app.OpenExternalURL(url); }));
}

}  // namespace tollivan
