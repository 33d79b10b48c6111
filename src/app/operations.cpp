#include "app/operations.h"

#include <optional>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/records_json.h"
#include "app/settings_view.h"
#include "common/program_version.h"
#include "platform/external_url.h"
#include "school/central_addresses.h"
#include "server/backend_tree_access.h"

namespace tollivan {

namespace {

using std::string;
constexpr Access kOpen = Access::kOpen;
constexpr Access kUnlockedOnly = Access::kUnlockedOnly;

template <class R, class... Args>
OperationRow typedRow(string name, Access access, std::function<R(App&, Args...)> fn) {
  auto handler = [name, fn = std::move(fn)](App& app, const Json& args) -> Result<Json> {
    auto withApp = [&app, &fn](auto&... converted) -> R { return fn(app, converted...); };
    return bridge::callTyped<R, Args...>(name, args, withApp);
  };
  return {std::move(name), access, std::move(handler)};
}

// A row whose handler is a function of the App and the operation's own parameters.
template <class Fn>
OperationRow row(string name, Access access, Fn fn) {
  return typedRow(std::move(name), access, std::function(std::move(fn)));
}

// Open is what a page loaded behind the lock still asks for: the lock screen itself, the
// frame's first reads (none of them anyone's personal data) and the unattended start of the
// server after a power cut. Everything else waits for the administrator password, whether
// the page calls it or not: the server's output can hold anyone's personal data, a help
// request sends it off the PC with a picture of the screen, and stopping the server takes
// the school offline.
std::vector<OperationRow> makeRows() {
  return {
      // The lock.
      row("GetLockState", kOpen, [](App& app) { return app.gate().GetLockState(); }),
      row("LockDashboard", kOpen, [](App& app) { return app.gate().LockDashboard(); }),
      row("VerifyAdminPassword", kOpen,
          [](App& app, const string& password) {
            return app.gate().VerifyAdminPassword(password);
          }),
      // The frame's first reads and the boot.
      row("GetStatus", kOpen, [](App& app) { return app.probes().GetStatus(); }),
      row("CheckDependencies", kOpen, [](App& app) { return app.probes().CheckDependencies(); }),
      row("GetLocalIP", kOpen, [](App& app) { return app.probes().GetLocalIP(); }),
      row("GetAppVersion", kOpen, [](App&) { return string(programVersion()); }),
      row("GetSchoolName", kOpen, [](App& app) { return app.database().GetSchoolName(); }),
      // The boot reads the Auto switches from here; the settings hold no secret.
      row("GetSettings", kOpen, [](App& app) { return settingsForPage(app); }),
      row("StartServer", kOpen, [](App& app) { return app.supervisor().StartServer(); }),
      row("InstallAndStartWithScoop", kOpen,
          [](App& app) { return app.infrastructure().InstallAndStartWithScoop(); }),
      // The server and its log.
      row("StopServer", kUnlockedOnly, [](App& app) { return app.supervisor().StopServer(); }),
      row("GetLogs", kUnlockedOnly, [](App& app) { return app.log().lines(); }),
      row("ClearLogs", kUnlockedOnly, [](App& app) { app.log().clear(); }),
      // Users. A list the page sends as null is an empty one.
      row("GetDBUsers", kUnlockedOnly, [](App& app) { return app.database().GetDBUsers(); }),
      row("GetInactiveDBUsers", kUnlockedOnly,
          [](App& app) { return app.database().GetInactiveDBUsers(); }),
      row("DeleteDBUser", kUnlockedOnly,
          [](App& app, const string& id) { return app.database().DeleteDBUser(id); }),
      row("DeactivateMultipleDBUsers", kUnlockedOnly,
          [](App& app, const std::optional<std::vector<string>>& ids) {
            return app.database().DeactivateMultipleDBUsers(ids.value_or(std::vector<string>{}));
          }),
      row("ReactivateDBUser", kUnlockedOnly,
          [](App& app, const string& id) { return app.database().ReactivateDBUser(id); }),
      row("HardDeleteDBUser", kUnlockedOnly,
          [](App& app, const string& id) { return app.database().HardDeleteDBUser(id); }),
      row("HardDeleteAllInactiveUsers", kUnlockedOnly,
          [](App& app) { return app.database().HardDeleteAllInactiveUsers(); }),
      row("ResetDBUserPassword", kUnlockedOnly,
          [](App& app, const string& id, const string& password) {
            return app.database().ResetDBUserPassword(id, password);
          }),
      row("UpdateDBUserPosition", kUnlockedOnly,
          [](App& app, const string& id, const string& position) {
            return app.database().UpdateDBUserPosition(id, position);
          }),
      row("UpdateDBUserRole", kUnlockedOnly,
          [](App& app, const string& id, const string& role) {
            return app.database().UpdateDBUserRole(id, role);
          }),
      // Documents and announcements.
      row("GetDBKnowledgeDocs", kUnlockedOnly,
          [](App& app) { return app.database().GetDBKnowledgeDocs(); }),
      row("DeleteDBKnowledgeDoc", kUnlockedOnly,
          [](App& app, const string& id) { return app.database().DeleteDBKnowledgeDoc(id); }),
      row("GetDBAnnouncements", kUnlockedOnly,
          [](App& app) { return app.database().GetDBAnnouncements(); }),
      row("DeleteDBAnnouncement", kUnlockedOnly,
          [](App& app, const string& id) { return app.database().DeleteDBAnnouncement(id); }),
      // The school binding and help requests.
      row("SchoolLoginAndConnect", kUnlockedOnly,
          [](App& app, const string& loginId, const string& password) {
            return app.schoolLink().SchoolLoginAndConnect(loginId, password);
          }),
      row("CaptureScreenshot", kUnlockedOnly,
          [](App& app) { return app.helpDesk().CaptureScreenshot(); }),
      row("SendHelpRequest", kUnlockedOnly,
          [](App& app, const support::HelpRequestData& data) {
            return app.helpDesk().SendHelpRequest(data);
          }),
      // Settings and the backend folder.
      row("SaveSettings", kUnlockedOnly,
          [](App& app, const Json& changes) { return app.settings().save(changes); }),
      // The page offers it when the start was refused for a tree others may change.
      row("FixBackendDirPermissions", kUnlockedOnly,
          [](App& app) -> Status {
            const string backendDir = app.backendDir();
            if (backendDir.empty()) return fail("backend directory not found");
            return server::fixBackendTreeAccess(backendDir);
          }),
      row("ChooseBackendDir", kUnlockedOnly,
          [](App& app) {
            const std::optional<string> chosen = app.ChooseBackendDir();
            return chosen ? Json(*chosen) : Json(nullptr);
          }),
      // The window, updates and outside addresses.
      row("ShowWindow", kUnlockedOnly, [](App& app) { app.ShowWindow(); }),
      row("CheckForUpdate", kUnlockedOnly,
          [](App& app, bool applyDelay) { app.updater().CheckForUpdate(applyDelay); }),
      row("GetSignupURL", kUnlockedOnly,
          [](App& app) { return school::signupURL(app.settings().addresses()); }),
      row("OpenExternalURL", kUnlockedOnly,
          [](App&, const string& url) { platform::openExternalURL(url); }),
  };
}

}  // namespace

std::string_view accessText(Access access) {
  return access == Access::kOpen ? "open" : "unlocked only";
}

std::span<const OperationRow> operationRows() {
  static const std::vector<OperationRow> rows = makeRows();
  return rows;
}

Json describeOperations() {
  Json out = Json::array();
  for (const OperationRow& row : operationRows()) {
    out.push_back({{"name", row.name}, {"access", accessText(row.access)}});
  }
  return out;
}

}  // namespace tollivan
