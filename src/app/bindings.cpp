#include "app/bindings.h"

#include "app/records_json.h"
#include "app/settings_view.h"
#include "common/program_version.h"
#include "platform/external_url.h"

namespace tollivan {

namespace {

template <class Fn>
auto fn(Fn&& f) {
  return std::function(std::forward<Fn>(f));
}

}  // namespace

void registerOperations(App& app, bridge::OperationTable& table) {
  using std::string;
  // Dashboard log.
  server::DashboardLog& log = app.log();
  table.bind("GetLogs", fn([&log] { return log.lines(); }));
  table.bind("ClearLogs", fn([&log] { log.clear(); }));
  // Shell.
  table.bind("ShowWindow", fn([&app] { app.ShowWindow(); }));
  // Supervisor and probes.
  server::Supervisor& supervisor = app.supervisor();
  server::Probes& probes = app.probes();
  table.bind("StartServer", fn([&supervisor] { return supervisor.StartServer(); }));
  table.bind("StopServer", fn([&supervisor] { return supervisor.StopServer(); }));
  table.bind("GetStatus", fn([&probes] { return probes.GetStatus(); }));
  table.bind("GetLocalIP", fn([&probes] { return probes.GetLocalIP(); }));
  table.bind("CheckDependencies", fn([&probes] { return probes.CheckDependencies(); }));
  // Provisioning.
  provision::Infrastructure& infrastructure = app.infrastructure();
  table.bind("InstallAndStartWithScoop",
             fn([&infrastructure] { return infrastructure.InstallAndStartWithScoop(); }));
  // Database. A list the page sends as null is an empty one.
  const db::AdminDatabase& db = app.database();
  table.bind("GetDBUsers", fn([&db] { return db.GetDBUsers(); }));
  table.bind("GetInactiveDBUsers", fn([&db] { return db.GetInactiveDBUsers(); }));
  table.bind("DeleteDBUser", fn([&db](const string& id) { return db.DeleteDBUser(id); }));
  table.bind("DeactivateMultipleDBUsers", fn([&db](const std::optional<std::vector<string>>& ids) {
               return db.DeactivateMultipleDBUsers(ids.value_or(std::vector<string>{}));
             }));
  table.bind("ReactivateDBUser", fn([&db](const string& id) { return db.ReactivateDBUser(id); }));
  table.bind("HardDeleteDBUser", fn([&db](const string& id) { return db.HardDeleteDBUser(id); }));
  table.bind("HardDeleteAllInactiveUsers", fn([&db] { return db.HardDeleteAllInactiveUsers(); }));
  table.bind("ResetDBUserPassword", fn([&db](const string& id, const string& password) {
               return db.ResetDBUserPassword(id, password);
             }));
  table.bind("UpdateDBUserPosition", fn([&db](const string& id, const string& position) {
               return db.UpdateDBUserPosition(id, position);
             }));
  table.bind("UpdateDBUserRole", fn([&db](const string& id, const string& role) {
               return db.UpdateDBUserRole(id, role);
             }));
  table.bind("GetDBKnowledgeDocs", fn([&db] { return db.GetDBKnowledgeDocs(); }));
  table.bind("DeleteDBKnowledgeDoc",
             fn([&db](const string& id) { return db.DeleteDBKnowledgeDoc(id); }));
  table.bind("GetDBAnnouncements", fn([&db] { return db.GetDBAnnouncements(); }));
  table.bind("DeleteDBAnnouncement",
             fn([&db](const string& id) { return db.DeleteDBAnnouncement(id); }));
  table.bind("VerifyAdminPassword",
             fn([&db](const string& password) { return db.VerifyAdminPassword(password); }));
  table.bind("GetSchoolName", fn([&db] { return db.GetSchoolName(); }));
  // School and help requests.
  const school::SchoolLink& school = app.schoolLink();
  support::HelpDesk& help = app.helpDesk();
  table.bind("SchoolLoginAndConnect", fn([&school](const string& loginId, const string& password) {
               return school.SchoolLoginAndConnect(loginId, password);
             }));
  table.bind("CaptureScreenshot", fn([&help] { return help.CaptureScreenshot(); }));
  table.bind("SendHelpRequest", fn([&help](const support::HelpRequestData& data) {
               return help.SendHelpRequest(data);
             }));
  // Settings.
  SettingsFile& settings = app.settings();
  table.bind("GetSettings", fn([&app] { return settingsForPage(app); }));
  table.bind("SaveSettings",
             fn([&settings](const Json& changes) { return settings.save(changes); }));
  table.bind("ChooseBackendDir", fn([&app] {
               const std::optional<string> chosen = app.ChooseBackendDir();
               return chosen ? Json(*chosen) : Json(nullptr);
             }));
  // Version and updates.
  update::Updater& updater = app.updater();
  // A new version is healthy only once its page is answered.
  table.onAnswered([&updater] { updater.noteBridgeAnswered(); });
  table.bind("GetAppVersion", fn([] { return string(programVersion()); }));
  table.bind("CheckForUpdate",
             fn([&updater](bool applyDelay) { updater.CheckForUpdate(applyDelay); }));
  table.bind("OpenExternalURL", fn([](const string& url) { platform::openExternalURL(url); }));
}

}  // namespace tollivan
