/*
 * Runs a real App in directories of the test's own and talks to it much as the page does, with
 * JSON requests to a table filled by registerOperations. Other tests look at the row list, at the
 * reading of help request arguments, or at what a recording shell context receives from the log. A
 * locked program is made by writing the lock mark first and constructing the App afterwards.
 */
#include "app/bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>

#include "app/admin_gate.h"
#include "app/operations.h"
#include "app/records_json.h"
#include "app_places.h"
#include "recording_context.h"
#include "update/version.h"

namespace tollivan {
namespace {

// A program with places of the test's own; `locked` starts it as one that was locked when
// it last ran.
struct LockedHome {
  testing_support::ProgramHome home;
  // The mark is written on the way to returning the places, so it is on disk before an App built
  // from them exists.
  App::Places places() const {
    const App::Places places = home.places();
    std::filesystem::create_directories(places.stateDir);
    std::ofstream(std::filesystem::path(places.stateDir) / "dashboard-lock") << "locked\n";
    return places;
  }
};

TEST(Bindings, EveryRowOfTheOperationTableIsBoundOnceUnderItsName) {
  testing_support::ProgramHome home;
  App app{home.places()};
  bridge::OperationTable table;
  registerOperations(app, table);
  std::vector<std::string> rows;
  for (const OperationRow& row : operationRows()) rows.push_back(row.name);
  // Sorting puts equal names side by side, which adjacent_find needs, and gives the order that
  // names() is compared in.
  std::ranges::sort(rows);
  EXPECT_EQ(std::ranges::adjacent_find(rows), rows.end()) << "a name is in the table twice";
  EXPECT_EQ(table.names(), rows);
}

TEST(Bindings, ALockedProgramRefusesEveryUnlockedOnlyRowBeforeReadingItsArguments) {
  const LockedHome home;
  App app{home.places()};
  ASSERT_TRUE(app.gate().closed());
  bridge::OperationTable table;
  registerOperations(app, table);
  // One line in the log makes a ClearLogs that slipped past the lock visible: the count at the end
  // would be 0 instead of 1.
  app.log().emit("kept");
  // More arguments than any operation takes: an open operation answers that, not the lock.
  const Json tooMany = Json::array({"x", "x", "x", "x", "x", "x", "x", "x", "x"});
  for (const OperationRow& row : operationRows()) {
    const Json refusal = {{"id", row.name}, {"ok", false}, {"error", kDashboardLockedText}};
    const Json unfitting = table.call({{"id", row.name}, {"method", row.name}, {"args", tooMany}});
    // An open row is tried only with the unfitting arguments. The loop moves on before the call
    // without arguments, which for StartServer would really start a server.
    if (row.access == Access::kOpen) {
      EXPECT_TRUE(unfitting["error"].get<std::string>().starts_with(row.name + ": expected"))
          << row.name << ": " << unfitting;
      continue;
    }
    EXPECT_EQ(unfitting, refusal) << row.name;
    // Without arguments, which is all that many of them take.
    EXPECT_EQ(table.call({{"id", row.name}, {"method", row.name}}), refusal) << row.name;
  }
  EXPECT_EQ(app.log().lines().size(), 1u) << "ClearLogs ran behind the lock";
}

TEST(Bindings, TheTableListsEachOperationWithItsAccess) {
  const Json listed = describeOperations();
  const std::span<const OperationRow> rows = operationRows();
  // A fatal check, because the loop below indexes both lists by the same i.
  ASSERT_EQ(listed.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(listed[i], (Json{{"name", rows[i].name}, {"access", accessText(rows[i].access)}}));
  }
  EXPECT_EQ(accessText(Access::kOpen), "open");
  EXPECT_EQ(accessText(Access::kUnlockedOnly), "unlocked only");
}

TEST(Bindings, LogVersionAndStatusAnswerInThePagesForm) {
  testing_support::ProgramHome home;
  App app{home.places()};
  bridge::OperationTable table;
  registerOperations(app, table);
  app.log().emit("hello");
  Json logs = table.call({{"id", 1}, {"method", "GetLogs"}});
  ASSERT_EQ(logs["result"].size(), 1u);
  // Only the end is compared, since the log puts its own text before the message.
  EXPECT_TRUE(logs["result"][0].get<std::string>().ends_with(" hello"));
  EXPECT_EQ(table.call({{"id", 2}, {"method", "ClearLogs"}})["ok"], true);
  EXPECT_EQ(table.call({{"id", 3}, {"method", "GetLogs"}})["result"], Json::array());

  EXPECT_EQ(table.call({{"id", 4}, {"method", "GetAppVersion"}})["result"],
            std::string(kCurrentVersion));
  EXPECT_EQ(table.call({{"id", 5}, {"method", "GetStatus"}})["result"],
            (Json{{"isRunning", false}, {"uptime", ""}, {"aiTier", "free"}}));
  // The values depend on the machine the test runs on, so only the keys and their type are
  // checked. The object is const, where indexing a missing key is undefined, hence contains()
  // first.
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
  // Joined in a fixed order, the distinct values show a swapped or missing field: "bug", "t", "m",
  // "n", "e", "c" give "bugtmnec".
  EXPECT_EQ(data.ReportType + data.Title + data.Message + data.ContactName + data.ContactEmail +
                data.Category,
            "bugtmnec");
  EXPECT_TRUE(data.IncludeLogs);
  // The page's null for include_screenshot reads as false and does not throw, unlike the number
  // given as title below.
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
  // Both lines are kept, but "early" came while no context was attached and is not sent later, so
  // one event arrives.
  EXPECT_EQ(app.log().lines().size(), 2u);
  ASSERT_EQ(context->events().size(), 1u);
  EXPECT_EQ(context->events()[0].first, "server-log");
  ASSERT_EQ(context->events()[0].second.size(), 1u);
  EXPECT_TRUE(context->events()[0].second[0].ends_with(" late"));
}

TEST(App, BehindTheLockLogLinesAreKeptButNotSent) {
  const LockedHome home;
  App app{home.places()};
  auto context = std::make_shared<testing_support::RecordingContext>();
  app.attach(context, "");
  app.log().emit("a pupil's name");
  // The context is attached here, so the closed gate is the only thing that holds the event back.
  ASSERT_EQ(app.log().lines().size(), 1u);
  EXPECT_TRUE(app.log().lines()[0].ends_with(" a pupil's name"));
  EXPECT_TRUE(context->events().empty());
}

}  // namespace
}  // namespace tollivan
