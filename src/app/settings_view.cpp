/*
 * Assembles the settings page's JSON: the kept settings first, then the read-only facts added
 * beside them under keys of their own. The backend's part is read from the environment settings of
 * the tree in use.
 */
#include "app/settings_view.h"

#include <string>

#include "common/env_settings.h"
#include "school/central_addresses.h"
#include "server/backend_contract.h"

namespace tollivan {

namespace {

// A key present with an empty value counts as unset and gives the fallback.
std::string valueOr(const EnvSettings& env, const char* key, std::string fallback) {
  const auto it = env.find(key);
  return it != env.end() && !it->second.empty() ? it->second : fallback;
}

Json backendSettings(const std::string& backendDir) {
  // With no tree the same keys are still sent, so the page gets one shape in both cases.
  if (backendDir.empty()) {
    return Json{{"port", ""},    {"db_host", ""}, {"db_port", ""},
                {"db_name", ""}, {"db_user", ""}, {"token_key", "없음"}};
  }
  const EnvSettings env = readEnvSettings(backendDir);
  const DbSettings db = dbSettingsFrom(env);
  const auto jwt = env.find("JWT_SECRET");
  // Only whether the key is set leaves this function, not its text.
  const bool keySet = jwt != env.end() && !jwt->second.empty();
  return Json{{"port", valueOr(env, "PORT", std::to_string(kServerPort))},
              {"db_host", db.host},
              {"db_port", db.port},
              {"db_name", db.dbname},
              {"db_user", db.user},
              {"token_key", keySet ? "설정됨" : "없음"}};
}

}  // namespace

Json settingsForPage(App& app) {
  Json out = app.settings().settings();
  // Fetched once, so that the directory shown and the settings read come from the same tree.
  const std::string tree = app.backendDir();
  out["backend_dir_in_use"] = tree;
  Json overridden = Json::array();
  if (school::hostedSyncOverridden()) overridden.push_back("sync_url");
  if (school::publicSyncOverridden()) overridden.push_back("web_url");
  if (school::adminWebOverridden()) overridden.push_back("admin_sync_url");
  if (school::developmentCentralOverridden()) overridden.push_back("dev_central_url");
  out["overridden"] = std::move(overridden);
  out["choose_dir"] = app.canChooseDirectory();
  out["env"] = backendSettings(tree);
  return out;
}

}  // namespace tollivan
