#include "app/bindings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/records_json.h"
#include "app_places.h"
#include "recording_context.h"
#include "update/version.h"

namespace tollivan {
namespace {

TEST(Bindings, EveryOperationOfThePageIsBound) {
  testing_support::ProgramHome home;
  App app{home.places()};
  bridge::OperationTable table;
  registerOperations(app, table);
  std::vector<std::string> expected{"CaptureScreenshot",
                                    "CheckDependencies",
                                    "ChooseBackendDir",
                                    "CheckForUpdate",
                                    "ClearLogs",
                                    "DeactivateMultipleDBUsers",
                                    "DeleteDBAnnouncement",
                                    "DeleteDBKnowledgeDoc",
                                    "DeleteDBUser",
                                    "GetAppVersion",
                                    "GetDBAnnouncements",
                                    "GetDBKnowledgeDocs",
                                    "GetDBUsers",
                                    "GetInactiveDBUsers",
                                    "GetLocalIP",
                                    "GetLockState",
                                    "GetLogs",
                                    "GetSchoolName",
                                    "GetSettings",
                                    "GetSignupURL",
                                    "GetStatus",
                                    "HardDeleteAllInactiveUsers",
                                    "HardDeleteDBUser",
                                    "InstallAndStartWithScoop",
                                    "LockDashboard",
                                    "OpenExternalURL",
                                    "ReactivateDBUser",
                                    "ResetDBUserPassword",
                                    "SaveSettings",
                                    "SchoolLoginAndConnect",
                                    "SendHelpRequest",
                                    "ShowWindow",
                                    "StartServer",
                                    "StopServer",
                                    "UpdateDBUserPosition",
                                    "UpdateDBUserRole",
                                    "VerifyAdminPassword"};
  std::vector<std::string> names = table.names();
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST(Bindings, LogVersionAndStatusAnswerInThePagesForm) {
  testing_support::ProgramHome home;
  App app{home.places()};
  bridge::OperationTable table;
  registerOperations(app, table);
  app.log().emit("hello");
  Json logs = table.call({{"id", 1}, {"method", "GetLogs"}});
  ASSERT_EQ(logs["result"].size(), 1u);
  EXPECT_TRUE(logs["result"][0].get<std::string>().ends_with(" hello"));
  EXPECT_EQ(table.call({{"id", 2}, {"method", "ClearLogs"}})["ok"], true);
  EXPECT_EQ(table.call({{"id", 3}, {"method", "GetLogs"}})["result"], Json::array());

  EXPECT_EQ(table.call({{"id", 4}, {"method", "GetAppVersion"}})["result"],
            std::string(kCurrentVersion));
  EXPECT_EQ(table.call({{"id", 5}, {"method", "GetStatus"}})["result"],
            (Json{{"isRunning", false}, {"uptime", ""}, {"aiTier", "free"}}));
  const Json deps = table.call({{"id", 6}, {"method", "CheckDependencies"}})["result"];
  for (const char* key : {"postgres", "redis", "minio", "go"}) {
    EXPECT_TRUE(deps.contains(key) && deps[key].is_boolean()) << key;
  }
}

TEST(Bindings, HelpRequestArgumentsAreReadFromThePagesNames) {
  const Json page{{"report_type", "bug"}, {"title", "t"},
                  {"message", "m"},       {"contact_name", "n"},
                  {"contact_email", "e"}, {"category", "c"},
                  {"include_logs", true}, {"include_screenshot", nullptr}};
  const auto data = page.get<support::HelpRequestData>();
  EXPECT_EQ(data.ReportType + data.Title + data.Message + data.ContactName + data.ContactEmail +
                data.Category,
            "bugtmnec");
  EXPECT_TRUE(data.IncludeLogs);
  EXPECT_FALSE(data.IncludeScreen);
  EXPECT_THROW((Json{{"title", 3}}.get<support::HelpRequestData>()), Json::exception);
  EXPECT_THROW(Json::array().get<support::HelpRequestData>(), Json::exception);
}

TEST(App, LogLinesReachThePageOnceTheContextIsSet) {
  testing_support::ProgramHome home;
  App app{home.places()};
  app.log().emit("early");
  auto context = std::make_shared<testing_support::RecordingContext>();
  app.attach(context, "");
  app.log().emit("late");
  EXPECT_EQ(app.log().lines().size(), 2u);
  ASSERT_EQ(context->events().size(), 1u);
  EXPECT_EQ(context->events()[0].first, "server-log");
  ASSERT_EQ(context->events()[0].second.size(), 1u);
  EXPECT_TRUE(context->events()[0].second[0].ends_with(" late"));
}

}  // namespace
}  // namespace tollivan
