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
  // Provisioning.
  table.bind("InstallAndStartWithScoop", fn([&app] { return app.InstallAndStartWithScoop(); }));
  // Database. A list the page sends as null is an empty one.
  using std::string;
  table.bind("GetDBUsers", fn([&app] { return app.GetDBUsers(); }));
  table.bind("GetInactiveDBUsers", fn([&app] { return app.GetInactiveDBUsers(); }));
  table.bind("DeleteDBUser", fn([&app](const string& id) { return app.DeleteDBUser(id); }));
  table.bind("DeactivateMultipleDBUsers", fn([&app](const std::optional<std::vector<string>>& ids) {
               return app.DeactivateMultipleDBUsers(ids.value_or(std::vector<string>{}));
             }));
  table.bind("ReactivateDBUser", fn([&app](const string& id) { return app.ReactivateDBUser(id); }));
  table.bind("HardDeleteDBUser", fn([&app](const string& id) { return app.HardDeleteDBUser(id); }));
  table.bind("HardDeleteAllInactiveUsers", fn([&app] { return app.HardDeleteAllInactiveUsers(); }));
  table.bind("ResetDBUserPassword", fn([&app](const string& id, const string& password) {
               return app.ResetDBUserPassword(id, password);
             }));
  table.bind("UpdateDBUserPosition", fn([&app](const string& id, const string& position) {
               return app.UpdateDBUserPosition(id, position);
             }));
  table.bind("UpdateDBUserRole", fn([&app](const string& id, const string& role) {
               return app.UpdateDBUserRole(id, role);
             }));
  table.bind("GetDBKnowledgeDocs", fn([&app] { return app.GetDBKnowledgeDocs(); }));
  table.bind("DeleteDBKnowledgeDoc",
             fn([&app](const string& id) { return app.DeleteDBKnowledgeDoc(id); }));
  table.bind("GetDBAnnouncements", fn([&app] { return app.GetDBAnnouncements(); }));
  table.bind("DeleteDBAnnouncement",
             fn([&app](const string& id) { return app.DeleteDBAnnouncement(id); }));
  table.bind("VerifyAdminPassword",
             fn([&app](const string& password) { return app.VerifyAdminPassword(password); }));
  table.bind("GetSchoolName", fn([&app] { return app.GetSchoolName(); }));
  // School and help requests.
  table.bind("SchoolLoginAndConnect", fn([&app](const string& loginId, const string& password) {
               return app.SchoolLoginAndConnect(loginId, password);
             }));
  table.bind("CaptureScreenshot", fn([&app] { return app.CaptureScreenshot(); }));
  table.bind("SendHelpRequest", fn([&app](const support::HelpRequestData& data) {
               return app.SendHelpRequest(data);
             }));
  // Version.
  table.bind("GetAppVersion", fn([&app] { return app.GetAppVersion(); }));
  table.bind("OpenExternalURL", fn([&app](const std::string& url) { app.OpenExternalURL(url); }));
}

}  // namespace tollivan
