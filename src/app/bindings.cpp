#include "app/bindings.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/admin_gate.h"
#include "app/records_json.h"
#include "app/settings_view.h"
#include "common/program_version.h"
#include "platform/external_url.h"
#include "school/central_addresses.h"

namespace tollivan {

namespace {

// What a locked dashboard refuses: whatever shows or changes personal data, the school
// binding and the program's settings.
constexpr auto kLockedOperations = std::to_array<std::string_view>({
    "GetDBUsers",
    "GetInactiveDBUsers",
    "DeleteDBUser",
    "DeactivateMultipleDBUsers",
    "ReactivateDBUser",
    "HardDeleteDBUser",
    "HardDeleteAllInactiveUsers",
    "ResetDBUserPassword",
    "UpdateDBUserPosition",
    "UpdateDBUserRole",
    "GetDBKnowledgeDocs",
    "DeleteDBKnowledgeDoc",
    "GetDBAnnouncements",
    "DeleteDBAnnouncement",
    "SchoolLoginAndConnect",
    "SaveSettings",
    "ChooseBackendDir",
});

// Binds typed functions, each of kLockedOperations behind the gate.
class Binder {
 public:
  Binder(bridge::OperationTable& table, const AdminGate& gate) : table_(table), gate_(gate) {}

  template <class Fn>
  void operator()(const std::string& name, Fn&& f) const {
    auto function = std::function(std::forward<Fn>(f));
    if (std::ranges::find(kLockedOperations, name) != kLockedOperations.end()) {
      table_.bind(name, gated(gate_, std::move(function)));
    } else {
      table_.bind(name, std::move(function));
    }
  }

 private:
  bridge::OperationTable& table_;
  const AdminGate& gate_;
};

}  // namespace

void registerOperations(App& app, bridge::OperationTable& table) {
  using std::string;
  AdminGate& gate = app.gate();
  const Binder bind(table, gate);
  // Dashboard log.
  server::DashboardLog& log = app.log();
  bind("GetLogs", [&log] { return log.lines(); });
  bind("ClearLogs", [&log] { log.clear(); });
  // Shell.
  bind("ShowWindow", [&app] { app.ShowWindow(); });
  // Supervisor and probes.
  server::Supervisor& supervisor = app.supervisor();
  server::Probes& probes = app.probes();
  bind("StartServer", [&supervisor] { return supervisor.StartServer(); });
  bind("StopServer", [&supervisor] { return supervisor.StopServer(); });
  bind("GetStatus", [&probes] { return probes.GetStatus(); });
  bind("GetLocalIP", [&probes] { return probes.GetLocalIP(); });
  bind("CheckDependencies", [&probes] { return probes.CheckDependencies(); });
  // Provisioning.
  provision::Infrastructure& infrastructure = app.infrastructure();
  bind("InstallAndStartWithScoop",
       [&infrastructure] { return infrastructure.InstallAndStartWithScoop(); });
  // Database. A list the page sends as null is an empty one.
  const db::AdminDatabase& db = app.database();
  bind("GetDBUsers", [&db] { return db.GetDBUsers(); });
  bind("GetInactiveDBUsers", [&db] { return db.GetInactiveDBUsers(); });
  bind("DeleteDBUser", [&db](const string& id) { return db.DeleteDBUser(id); });
  bind("DeactivateMultipleDBUsers", [&db](const std::optional<std::vector<string>>& ids) {
    return db.DeactivateMultipleDBUsers(ids.value_or(std::vector<string>{}));
  });
  bind("ReactivateDBUser", [&db](const string& id) { return db.ReactivateDBUser(id); });
  bind("HardDeleteDBUser", [&db](const string& id) { return db.HardDeleteDBUser(id); });
  bind("HardDeleteAllInactiveUsers", [&db] { return db.HardDeleteAllInactiveUsers(); });
  bind("ResetDBUserPassword", [&db](const string& id, const string& password) {
    return db.ResetDBUserPassword(id, password);
  });
  bind("UpdateDBUserPosition", [&db](const string& id, const string& position) {
    return db.UpdateDBUserPosition(id, position);
  });
  bind("UpdateDBUserRole",
       [&db](const string& id, const string& role) { return db.UpdateDBUserRole(id, role); });
  bind("GetDBKnowledgeDocs", [&db] { return db.GetDBKnowledgeDocs(); });
  bind("DeleteDBKnowledgeDoc", [&db](const string& id) { return db.DeleteDBKnowledgeDoc(id); });
  bind("GetDBAnnouncements", [&db] { return db.GetDBAnnouncements(); });
  bind("DeleteDBAnnouncement", [&db](const string& id) { return db.DeleteDBAnnouncement(id); });
  // The gate's own operations.
  bind("LockDashboard", [&gate] { return gate.LockDashboard(); });
  bind("GetLockState", [&gate] { return gate.GetLockState(); });
  bind("VerifyAdminPassword",
       [&gate](const string& password) { return gate.VerifyAdminPassword(password); });
  bind("GetSchoolName", [&db] { return db.GetSchoolName(); });
  // School and help requests.
  const school::SchoolLink& school = app.schoolLink();
  support::HelpDesk& help = app.helpDesk();
  bind("SchoolLoginAndConnect", [&school](const string& loginId, const string& password) {
    return school.SchoolLoginAndConnect(loginId, password);
  });
  bind("CaptureScreenshot", [&help] { return help.CaptureScreenshot(); });
  bind("SendHelpRequest",
       [&help](const support::HelpRequestData& data) { return help.SendHelpRequest(data); });
  // Settings.
  SettingsFile& settings = app.settings();
  bind("GetSettings", [&app] { return settingsForPage(app); });
  bind("SaveSettings", [&settings](const Json& changes) { return settings.save(changes); });
  bind("ChooseBackendDir", [&app] {
    const std::optional<string> chosen = app.ChooseBackendDir();
    return chosen ? Json(*chosen) : Json(nullptr);
  });
  // Version and updates.
  update::Updater& updater = app.updater();
  // A new version is healthy only once its page is answered.
  table.onAnswered([&updater] { updater.noteBridgeAnswered(); });
  bind("GetAppVersion", [] { return string(programVersion()); });
  bind("CheckForUpdate", [&updater](bool applyDelay) { updater.CheckForUpdate(applyDelay); });
  bind("GetSignupURL", [&settings] { return school::signupURL(settings.addresses()); });
  bind("OpenExternalURL", [](const string& url) { platform::openExternalURL(url); });
}

}  // namespace tollivan
