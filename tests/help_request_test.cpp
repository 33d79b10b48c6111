// Help requests: the local row in a real PostgreSQL and the copy posted to a stand-in
// central service.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db_test_support.h"
#include "fake_central.h"
#include "school/central_addresses.h"
#include "server/dashboard_log.h"
#include "support/help_desk.h"
#include "tls_test_support.h"

namespace tollivan {
namespace {

using nlohmann::json;
using testing_support::DbTest;
using testing_support::eventually;
using testing_support::FakeCentral;
using testing_support::ScopedEnv;
using testing_support::TestAuthority;

// Answers every request with the given status and an empty body.
FakeCentral::Handler answer(int status) {
  return [status](const httplib::Request&, httplib::Response& res) { res.status = status; };
}

support::HelpRequestData request(std::string title = "서버가 멈춰요") {
  support::HelpRequestData data;
  data.ReportType = "bug";
  data.Title = std::move(title);
  // The line break checks that a message of several lines survives both the database and the JSON.
  data.Message = "아침부터 접속이 안 됩니다.\n두 번째 줄";
  data.ContactName = "김교사";
  data.ContactEmail = "teacher@school.kr";
  data.Category = "Tollivan";
  return data;
}

class HelpRequest : public DbTest {
 protected:
  // Declared before the desk and so destroyed after it: the desk's callbacks write here, and the
  // outcome of a post can be logged after SendHelpRequest() has returned.
  server::DashboardLog log;
  // What the desk is made with; a test may change a copy and make a desk of its own.
  support::HelpDesk::Deps deps() {
    // The address is a callback because the fixture's desk is built before a test sets
    // ADMIN_SYNC_URL; a fixed string would miss the test's value.
    return {
        .backendDir = findBackendDir,
        .log = [this](const std::string& message) { log.emit(message); },
        .recentLog = [this](std::size_t count) { return log.lastLines(count); },
        .feedbackURL = [] { return school::getAdminWebURL() + "/api/feedback"; },
        .captureProgram = "",
        .tempDir = "",
    };
  }
  support::HelpDesk desk{deps()};

  // The backend's login owns its database, and the request makes its own table.
  void SetUp() override {
    // Must run first: it creates the database in which the grant below is made.
    DbTest::SetUp();
    sql("GRANT CREATE ON SCHEMA public TO " +
        testing_support::PgCluster::quoteIdent(cluster().appUser()));
  }
  // Whether a line holding `text` reached the dashboard log.
  ::testing::AssertionResult logged(const std::string& text) {
    // Polls instead of looking once, since the line may arrive only after the call under test has
    // returned.
    const bool found = eventually([&] {
      for (const std::string& line : log.lines()) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    });
    if (found) return ::testing::AssertionSuccess();
    std::string tail;
    for (const std::string& line : log.lines()) tail += "\n  " + line;
    // Only the last 2000 bytes of the log are shown. The size test keeps the subtraction from
    // wrapping when the log is shorter.
    return ::testing::AssertionFailure()
           << "no line with \"" << text
           << "\"; the last lines:" << tail.substr(tail.size() > 2000 ? tail.size() - 2000 : 0);
  }
  // Reads a single row without choosing one, so it suits tests that store exactly one request.
  std::string deviceInfo() { return scalar("SELECT device_info::text FROM feedback_reports"); }
};

TEST_F(HelpRequest, StoresTheRowAndPostsTheSortedReportWithTheLast200LogLines) {
  sql("INSERT INTO schools (name, code) VALUES ('한빛초', 'S-7')");
  FakeCentral central(answer(201));
  // The extra slashes must not reach the request: the path is expected to be exactly
  // /api/feedback.
  ScopedEnv admin("ADMIN_SYNC_URL", central.base() + "///");
  for (int i = 1; i <= 350; ++i) log.emit(fmt::format("line {}", i));
  // Copied before sending, because the request adds log lines of its own. The copy holds the lines
  // as the log stores them, not as they were emitted.
  const std::vector<std::string> logs = log.lines();
  std::string expectedLogs;
  for (std::size_t i = 150; i < 350; ++i) expectedLogs += (i == 150 ? "" : "\n") + logs[i];
  // Guards the expectation itself, should the log keep fewer lines or number them differently.
  ASSERT_TRUE(expectedLogs.find("line 151") != std::string::npos);

  auto data = request();
  data.IncludeLogs = true;
  Status sent = desk.SendHelpRequest(data);
  ASSERT_TRUE(sent) << sent.error().text();

  // concat_ws skips NULL arguments, so a column left NULL by mistake would drop out of the text
  // and fail the comparison. The two conditions at the end print as t.
  EXPECT_EQ(scalar("SELECT concat_ws('|', report_type, status, priority, title, message, category, "
                   "contact_email, contact_name, school_name, school_code, user_mode, app_version, "
                   "page, admin_note IS NULL, created_at = updated_at) FROM feedback_reports"),
            "bug|new|normal|서버가 멈춰요|아침부터 접속이 안 됩니다.\n두 번째 "
            "줄|Tollivan|teacher@school.kr|"
            "김교사|한빛초|S-7|server|1.0.0|dashboard|t|t");
  EXPECT_EQ(scalar("SELECT device_info->>'logs' FROM feedback_reports"), expectedLogs);

  // Also serves as the wait for the post, so that the requests can be read right after it.
  ASSERT_TRUE(logged("[INFO] Feedback successfully sent to central server."));
  auto requests = central.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/feedback");
  EXPECT_EQ(requests[0].contentType, "application/json");
  const json report = json::parse(requests[0].body);
  std::vector<std::string> order;
  // The raw text's member order, read back in the order written.
  for (const char* name :
       {"app_version", "category", "contact_email", "contact_name", "device_info", "message",
        "page", "report_type", "school_code", "school_name", "title", "user_mode"}) {
    order.push_back(name);
  }
  // The order is checked in the raw body because the parsed object sorts its members and would
  // hide it. The first name is found at 1, just after the opening brace, and each later one must
  // lie further on.
  std::size_t last = 0;
  for (const std::string& name : order) {
    const std::size_t at = requests[0].body.find("\"" + name + "\":");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
  // With every name found above, an equal count means that the report has no further members.
  EXPECT_EQ(report.size(), order.size());
  EXPECT_EQ(report["school_name"], "한빛초");
  EXPECT_EQ(report["school_code"], "S-7");
  EXPECT_EQ(report["user_mode"], "server");
  EXPECT_EQ(report["page"], "dashboard");
  // The device info has to be a nested object, not a string that contains JSON.
  ASSERT_TRUE(report["device_info"].is_object());
  EXPECT_EQ(report["device_info"]["logs"], expectedLogs);
}

TEST_F(HelpRequest, WithoutAttachmentsTheDeviceInfoHoldsEmptyTextsAndOtherStatusesAreLogged) {
  // 204 is a success in HTTP terms but is still logged as a warning, unlike the 200 and 201 of the
  // other tests. The call itself succeeds either way, since the row was stored.
  FakeCentral central(answer(204));
  ScopedEnv admin("ADMIN_SYNC_URL", central.base());
  Status sent = desk.SendHelpRequest(request());
  ASSERT_TRUE(sent) << sent.error().text();
  // Compared as parsed JSON, so the database's spacing and member order do not matter.
  EXPECT_EQ(json::parse(deviceInfo()),
            (json{{"logs", ""}, {"screenshot", ""}, {"os", "linux"}, {"arch", "amd64"}}));
  // No school: the name the database reports for none, and no code.
  EXPECT_EQ(scalar("SELECT school_name || '|' || school_code FROM feedback_reports"),
            "학교 미지정|");
  EXPECT_TRUE(logged("[WARN] Central feedback report returned status: 204"));
}

TEST_F(HelpRequest, AFailedInsertReturnsTheDatabasesErrorAndTheCopyStillGoesOut) {
  FakeCentral central(answer(200));
  ScopedEnv admin("ADMIN_SYNC_URL", central.base());
  // One character more than the title column's 200, so the table is created and only the insert
  // fails.
  Status sent = desk.SendHelpRequest(request(std::string(201, 'x')));
  ASSERT_FALSE(sent);
  ASSERT_FALSE(sent);
  EXPECT_NE(sent.error().text().find("value too long for type character varying(200)"),
            std::string::npos)
      << sent.error().text();
  // The query itself shows that the table exists, and the count that no row was left behind.
  EXPECT_EQ(scalar("SELECT count(*) FROM feedback_reports"), "0");
  EXPECT_TRUE(logged("[INFO] Feedback successfully sent to central server."));
  EXPECT_EQ(central.requests().size(), 1u);
}

TEST_F(HelpRequest, ATableThatCannotBeMadeFailsTheInsert) {
  // Takes back the grant made in SetUp(). The caller then sees the error of the insert into the
  // missing table, not that of the failed creation.
  sql("REVOKE CREATE ON SCHEMA public FROM " +
      testing_support::PgCluster::quoteIdent(cluster().appUser()));
  FakeCentral central(answer(200));
  ScopedEnv admin("ADMIN_SYNC_URL", central.base());
  Status sent = desk.SendHelpRequest(request());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text(),
            "ERROR: relation \"feedback_reports\" does not exist (SQLSTATE 42P01)");
  EXPECT_TRUE(eventually([&] { return central.requests().size() == 1; }));
}

TEST_F(HelpRequest, AnUnreachableDatabaseStillSendsTheCopy) {
  pointAtClosedPort();
  FakeCentral central(answer(200));
  ScopedEnv admin("ADMIN_SYNC_URL", central.base());
  Status sent = desk.SendHelpRequest(request());
  ASSERT_FALSE(sent);
  EXPECT_FALSE(sent.error().text().starts_with("DB connection error")) << sent.error().text();
  ASSERT_TRUE(eventually([&] { return central.requests().size() == 1; }));
  const json report = json::parse(central.requests()[0].body);
  // Without a database the school cannot be looked up, so the name is empty, not the "학교 미지정" text
  // stored when the database has no school.
  EXPECT_EQ(report["school_name"], "");
  EXPECT_EQ(report["school_code"], "");
}

TEST_F(HelpRequest, CentralFailuresOnlyReachTheLog) {
  struct Case {
    std::string address;
    std::string line;
  };
  // The addresses fail at different stages: building the request, connecting, and the rule against
  // plain http to another machine. The first two texts stop where the underlying error's own
  // wording begins.
  const Case cases[] = {
      {"::not a url", "[WARN] Central feedback request creation failed: "},
      {"http://127.0.0.1:1",
       "[WARN] Failed to send feedback to central server: Post "
       "\"http://127.0.0.1:1/api/feedback\": "},
      // The report holds the log: in clear text it goes to this machine only.
      {"http://192.0.2.1:9",
       "[WARN] Failed to send feedback to central server: https가 아닌 주소는 허용되지 "
       "않습니다: http://192.0.2.1:9/api/feedback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Cleared each round, so that a line left by the previous case cannot satisfy this one.
    log.clear();
    ScopedEnv admin("ADMIN_SYNC_URL", c.address);
    Status sent = desk.SendHelpRequest(request());
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_TRUE(logged(c.line));
  }
  // One row for each of the three cases: no central failure undid the local insert.
  EXPECT_EQ(scalar("SELECT count(*) FROM feedback_reports"), "3");
}

TEST_F(HelpRequest, AnHttpsServiceCannotRedirectTheReportToPlainHttp) {
  // Plain http on this machine: a port any local user could hold.
  FakeCentral plain(answer(200));
  TestAuthority authority;
  // "/<status>/<to>/api/feedback": a redirect with that status, to the plain listener or to
  // "/done" on this same server.
  std::string secureBase;
  FakeCentral secure(
      [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path.starts_with("/done")) {
          res.status = 200;
          return;
        }
        const bool toPlain = req.path.find("/plain/") != std::string::npos;
        // The status is read from the path: "/308/plain/api/feedback" gives 308 from the three
        // characters after the first slash.
        res.set_redirect((toPlain ? plain.base() : secureBase) + "/done/api/feedback",
                         std::stoi(req.path.substr(1, 3)));
      },
      authority.certFile(), authority.keyFile());
  ASSERT_TRUE(secure.bound());
  // The port is known only once the server is bound. The handler holds secureBase by reference, so
  // it sees the value set here before the first request.
  secureBase = secure.base();
  auto trusting = deps();
  // Lets this desk accept the test server's certificate, so that the cases get as far as the
  // redirect.
  trusting.caFile = authority.caFile();
  support::HelpDesk trustingDesk(std::move(trusting));
  struct Case {
    std::string path;
    std::string line;
  };
  const std::string refused =
      "[WARN] Failed to send feedback to central server: https가 아닌 주소는 허용되지 "
      "않습니다: " +
      plain.base() + "/done/api/feedback";
  // 307 and 308 both tell a client to repeat the POST with its body, so following one to the plain
  // listener would hand over the whole report. The last case shows that a redirect which stays on
  // https is followed.
  const Case cases[] = {
      {"/307/plain", refused},
      {"/308/plain", refused},
      {"/308/secure", "[INFO] Feedback successfully sent to central server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    log.clear();
    for (int i = 1; i <= 3; ++i) log.emit(fmt::format("개인 정보가 담긴 줄 {}", i));
    ScopedEnv admin("ADMIN_SYNC_URL", secure.base() + c.path);
    auto data = request();
    data.IncludeLogs = true;
    ASSERT_TRUE(trustingDesk.SendHelpRequest(data));
    trustingDesk.finish();
    EXPECT_TRUE(logged(c.line));
  }
  // Checked after all cases: the plain listener records every request it gets, so an empty list
  // means that not even a request without the log arrived.
  EXPECT_TRUE(plain.requests().empty());
  // The report that went through carried the log over https.
  const auto received = secure.requests();
  ASSERT_FALSE(received.empty());
  // Each hop is recorded, so the last entry is the redirected request of the third case, not the
  // one that was answered with 308.
  EXPECT_EQ(received.back().path, "/done/api/feedback");
  EXPECT_NE(received.back().body.find("개인 정보가 담긴 줄 3"), std::string::npos);
}

}  // namespace
}  // namespace tollivan
