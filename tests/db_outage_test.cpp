// The database server going away in the middle of a permanent deletion: the deletion's
// transaction dies with it, so nothing it had done stays, and the page gets the error.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>

#include "app/bindings.h"
#include "db/connection.h"
#include "db_test_support.h"

namespace tollivan {
namespace {

using testing_support::DbTest;
using testing_support::PgCluster;

// A cluster of its own: these tests stop its server, which the other suites share.
class DatabaseOutage : public DbTest {
 protected:
  static void SetUpTestSuite() { own_ = PgCluster::start(); }
  static void TearDownTestSuite() { own_.reset(); }
  PgCluster& cluster() override { return *own_; }

  // Statements of this test's database that wait for a lock held by another session.
  int waitingForLock() {
    return std::stoi(
        scalar("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
               "datname = current_database()"));
  }

  static inline std::unique_ptr<PgCluster> own_;
};

TEST_F(DatabaseOutage, ServerStoppedDuringDeletionOfInactiveAccountsChangesNothing) {
  // Inactive accounts with rows in the tables of the steps before the one that will wait, and
  // in the one itself.
  sql("INSERT INTO users (id, name, phone, role, is_active) VALUES"
      " ('b0000000-0000-4000-8000-000000000001', 't', 'p', 'teacher', false),"
      " ('c0000000-0000-4000-8000-000000000001', 's', 'p', 'student', false),"
      " ('d0000000-0000-4000-8000-000000000001', 'p', 'p', 'parent', false),"
      " ('a0000000-0000-4000-8000-000000000001', 'a', 'p', 'admin', true);"
      "INSERT INTO parent_students VALUES ('d0000000-0000-4000-8000-000000000001',"
      " 'c0000000-0000-4000-8000-000000000001');"
      "INSERT INTO sendocs (author_id) VALUES ('b0000000-0000-4000-8000-000000000001');"
      "INSERT INTO ai_analysis_logs (teacher_id) VALUES ('b0000000-0000-4000-8000-000000000001');"
      "INSERT INTO student_absences (student_id) VALUES ('c0000000-0000-4000-8000-000000000001')");
  const std::string before = snapshot();

  // Another session holds the absences table, so the deletion stops there with its earlier
  // steps done and not yet committed.
  const DbSettings settings = cluster().appSettings(dbname());
  db::Connection blocker(settings);
  ASSERT_TRUE(blocker.exec("BEGIN"));
  ASSERT_TRUE(blocker.exec("LOCK TABLE student_absences IN ACCESS EXCLUSIVE MODE"));

  bridge::OperationTable table;
  registerOperations(pageApp(), table);
  auto deletion = std::async(std::launch::async, [&] {
    return table.invoke("HardDeleteAllInactiveUsers", Json::array());
  });
  ASSERT_TRUE(
      testing_support::eventually([&] { return waitingForLock() == 1; }, std::chrono::seconds(30)));

  cluster().halt();
  ASSERT_EQ(deletion.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto answer = deletion.get();
  ASSERT_FALSE(answer);
  // The page's answer names the step and what the client saw: the server's notice of the
  // shutdown or the closed connection, whichever reached it first.
  const std::string& text = answer.error().text();
  EXPECT_TRUE(text.starts_with("학생 결석 기록 처리 중 DB 오류: ")) << text;
  EXPECT_TRUE(text.find("terminating connection") != std::string::npos ||
              text.find("server closed the connection") != std::string::npos)
      << text;

  cluster().resume();
  writeEnv();  // the server is back on another port
  EXPECT_EQ(snapshot(), before);

  // With the server back the same call goes through.
  ASSERT_TRUE(table.invoke("HardDeleteAllInactiveUsers", Json::array()));
  EXPECT_EQ(scalar("SELECT count(*) FROM users"), "1");
}

}  // namespace
}  // namespace tollivan
