// Account changes against a real PostgreSQL: (de)activation, titles and roles, new
// passwords, permanent deletion with its thirteen steps, and hostile identifiers.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/bindings.h"
#include "db/password_hash.h"
#include "db_test_support.h"

namespace tollivan {
namespace {

using testing_support::DbTest;

// The identifiers sort in the order admin, teacher, colleague, student, parent, which the lists
// read with ORDER BY id depend on.
constexpr const char* kAdmin = "a0000000-0000-4000-8000-000000000001";
constexpr const char* kTeacher = "b0000000-0000-4000-8000-000000000001";
constexpr const char* kColleague = "b0000000-0000-4000-8000-000000000002";
constexpr const char* kStudent = "c0000000-0000-4000-8000-000000000001";
constexpr const char* kParent = "d0000000-0000-4000-8000-000000000001";
// A well-formed uuid that SetUp gives no row, so statements run normally and match nothing instead
// of failing on the identifier's syntax.
constexpr const char* kNobody = "f0000000-0000-4000-8000-000000000000";

// Gives each test five accounts and one parent-student link, with helpers that fill the dependent
// tables and count what still refers to an account.
class AccountsDb : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // The first element spells out std::pair so that the type of the list can be deduced; the
    // others are converted to it.
    for (const auto& [id, role] : {std::pair{kAdmin, "admin"},
                                   {kTeacher, "teacher"},
                                   {kColleague, "teacher"},
                                   {kStudent, "student"},
                                   {kParent, "parent"}}) {
      // is_active is not named and takes the table's default. The tests count on that being true,
      // as they expect only the accounts they deactivate themselves to be inactive.
      sql(
          fmt::format("INSERT INTO users (id, name, phone, role, grade, class_num) "
                      "VALUES ('{}', 'n', 'p', '{}', 1, 1)",
                      id, role));
    }
    sql(fmt::format("INSERT INTO parent_students VALUES ('{}', '{}')", kParent, kStudent));
  }

  // Rows in every dependent table that refer to `who` (as author, member, teacher or
  // student), and one of each that refers to the colleague only.
  void addReferencesTo(const char* who) {
    // The colleague's rows are the control group: a deletion that reaches too far lowers their
    // count. Passing kColleague as `who` would insert its rows twice.
    for (const char* id : {who, kColleague}) {
      // {0} is the account and {1} is the student in each statement. In the counselings and
      // evaluations the account stands in the student column although it may be a teacher, so that
      // these columns are tried as well.
      sql(fmt::format(
          "INSERT INTO sendocs (author_id) VALUES ('{0}');"
          "INSERT INTO school_events (author_id) VALUES ('{0}');"
          "INSERT INTO gatongs (author_id) VALUES ('{0}');"
          "INSERT INTO sendoc_recipients (user_id) VALUES ('{0}');"
          "INSERT INTO gatong_responses (user_id) VALUES ('{0}');"
          "INSERT INTO school_event_participants (user_id) VALUES ('{0}');"
          "INSERT INTO ai_analysis_logs (teacher_id, target_student_id) VALUES ('{0}', '{1}');"
          "INSERT INTO student_counselings (teacher_id, student_id) VALUES ('{1}', '{0}');"
          "INSERT INTO student_absences (student_id) VALUES ('{0}');"
          "INSERT INTO teacher_hr_records (teacher_id) VALUES ('{0}');"
          "INSERT INTO curriculum_plans (teacher_id) VALUES ('{0}');"
          "INSERT INTO curriculum_evaluations (teacher_id, student_id) VALUES ('{1}', '{0}');",
          id, kStudent));
    }
  }

  // How many rows still name `who` anywhere, the account itself included; a row naming it
  // twice counts twice. Columns this installation lacks are left out.
  int referencesTo(const char* who) {
    // A table with two columns that can name an account has two entries, one for each column.
    static constexpr std::pair<const char*, const char*> kColumns[] = {
        {"users", "id"},
        {"parent_students", "parent_id"},
        {"parent_students", "student_id"},
        {"sendocs", "author_id"},
        {"school_events", "author_id"},
        {"gatongs", "author_id"},
        {"sendoc_recipients", "user_id"},
        {"gatong_responses", "user_id"},
        {"school_event_participants", "user_id"},
        {"ai_analysis_logs", "teacher_id"},
        {"ai_analysis_logs", "target_student_id"},
        {"student_counselings", "teacher_id"},
        {"student_counselings", "student_id"},
        {"student_absences", "student_id"},
        {"teacher_hr_records", "teacher_id"},
        {"curriculum_plans", "teacher_id"},
        {"curriculum_evaluations", "teacher_id"},
        {"curriculum_evaluations", "student_id"},
    };
    int total = 0;
    for (const auto& [table, column] : kColumns) {
      // The catalog has no row for a missing column, nor for any column of a missing table, so one
      // query covers both cases. Counting without it would end in an SQL error on an older
      // installation. scalar gives text, hence the comparison with "0".
      if (scalar(fmt::format("SELECT count(*) FROM information_schema.columns WHERE table_name = "
                             "'{}' AND column_name = '{}'",
                             table, column)) == "0") {
        continue;
      }
      total += std::stoi(
          scalar(fmt::format("SELECT count(*) FROM {} WHERE {} = '{}'", table, column, who)));
    }
    return total;
  }

  // Joined to text, a boolean is written "true" or "false", whereas one selected by itself arrives
  // as "t" or "f". Comparisons with this result need the long form.
  std::string activeFlags() {
    return scalar("SELECT string_agg(id || '=' || is_active, ' ' ORDER BY id) FROM users");
  }
};

TEST_F(AccountsDb, DeactivationAndReactivationMoveOnlyTheNamedAccounts) {
  ASSERT_TRUE(db.DeleteDBUser(kTeacher));
  // Matching no row counts as success, not as an error.
  ASSERT_TRUE(db.DeleteDBUser(kNobody));
  EXPECT_EQ(scalar("SELECT string_agg(id::text, ' ' ORDER BY id) FROM users WHERE NOT is_active"),
            kTeacher);

  // Through the bridge, as the page sends the list.
  bridge::OperationTable table;
  registerOperations(pageApp(), table);
  // The outer array is the argument list and the inner one is the single argument, the list of
  // identifiers. The unknown one in the middle must not keep those around it from being
  // deactivated.
  auto many = table.invoke("DeactivateMultipleDBUsers",
                           Json::array({Json::array({kStudent, kNobody, kParent})}));
  ASSERT_TRUE(many) << many.error().text();
  EXPECT_EQ(scalar("SELECT string_agg(id::text, ' ' ORDER BY id) FROM users WHERE NOT is_active"),
            fmt::format("{} {} {}", kTeacher, kStudent, kParent));

  ASSERT_TRUE(db.ReactivateDBUser(kStudent));
  EXPECT_EQ(scalar(fmt::format("SELECT is_active FROM users WHERE id = '{}'", kStudent)), "t");

  // One identifier more than a statement may carry: the client refuses, nothing changes.
  const std::string before = snapshot();
  // PostgreSQL's protocol counts a statement's parameters in 16 bits, so 65535 is the most it can
  // carry. The repeated identifier belongs to a real account, so a statement that got through in
  // part would show in the snapshot.
  const Status tooMany = db.DeactivateMultipleDBUsers(std::vector<std::string>(65536, kAdmin));
  ASSERT_FALSE(tooMany);
  EXPECT_NE(tooMany.error().text().find("65535"), std::string::npos) << tooMany.error().text();
  EXPECT_EQ(snapshot(), before);

  // An empty (or null) list never reaches the database, even one that is down.
  pointAtClosedPort();
  // Success is the proof here: with the port closed, a call that tried to connect would fail.
  EXPECT_TRUE(db.DeactivateMultipleDBUsers({}));
  EXPECT_TRUE(table.invoke("DeactivateMultipleDBUsers", Json::array({nullptr})));
}

TEST_F(AccountsDb, TitlesAndRolesAreStoredAsGiven) {
  ASSERT_TRUE(db.UpdateDBUserPosition(kTeacher, "교감"));
  ASSERT_TRUE(db.UpdateDBUserPosition(kColleague, ""));
  // None of the accounts made in SetUp has this role; it is accepted all the same, so roles are
  // not held to a fixed list on this path.
  ASSERT_TRUE(db.UpdateDBUserRole(kStudent, "librarian"));
  EXPECT_EQ(scalar(fmt::format("SELECT position FROM users WHERE id = '{}'", kTeacher)), "교감");
  // Empty, not NULL.
  EXPECT_EQ(scalar(fmt::format("SELECT position IS NULL FROM users WHERE id = '{}'", kColleague)),
            "f");
  EXPECT_EQ(scalar(fmt::format("SELECT role FROM users WHERE id = '{}'", kStudent)), "librarian");
}

TEST_F(AccountsDb, NewPasswordsAreStoredAsBcryptUpToSeventyTwoBytes) {
  // The limit counts bytes, not characters: 24 characters of three bytes each make exactly 72.
  std::string seventyTwo;
  for (int i = 0; i < 24; ++i) seventyTwo += "가";  // three bytes each
  ASSERT_EQ(seventyTwo.size(), 72u);

  struct Case {
    const char* name;
    std::string password;
  };
  for (const Case& c : {Case{"72 bytes", seventyTwo}, Case{"empty", ""}}) {
    ASSERT_TRUE(db.ResetDBUserPassword(kAdmin, c.password)) << c.name;
    const std::string hash =
        scalar(fmt::format("SELECT password_hash FROM users WHERE id = '{}'", kAdmin));
    // "$2b$10$" names the bcrypt variant and the cost of 10; with the salt and the hash the whole
    // text has 60 characters.
    EXPECT_TRUE(hash.starts_with("$2b$10$") && hash.size() == 60) << c.name;
    auto verified = db.VerifyAdminPassword(c.password);
    ASSERT_TRUE(verified) << c.name;
    EXPECT_TRUE(*verified) << c.name;
  }
  auto shorter = db.VerifyAdminPassword(seventyTwo.substr(0, 69));
  ASSERT_TRUE(shorter);
  EXPECT_FALSE(*shorter);

  // The loop above ended with the empty password, so the long one is stored again before the
  // refusal is tried.
  ASSERT_TRUE(db.ResetDBUserPassword(kAdmin, seventyTwo));
  const std::string before = scalar("SELECT password_hash FROM users WHERE role = 'admin'");
  // One byte more makes 73. It must be refused rather than cut off, since bcrypt reads no more
  // than 72 bytes and both passwords would otherwise count as the same.
  const Status refused = db.ResetDBUserPassword(kAdmin, seventyTwo + "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "bcrypt: password length exceeds 72 bytes");
  // bcrypt salts each hash afresh, so even storing the same password again would change this text.
  // Equality shows that nothing was written.
  EXPECT_EQ(scalar("SELECT password_hash FROM users WHERE role = 'admin'"), before);
}

TEST_F(AccountsDb, HostileTextsTravelAsValuesAndChangeNothingElse) {
  // Fills the dependent tables first, so that a statement which deleted or changed too much has
  // rows to hit.
  addReferencesTo(kTeacher);
  // The cost of 4 is the lowest bcrypt allows and keeps the set-up quick. The stored hash gives
  // VerifyAdminPassword something to compare with.
  sql("UPDATE users SET password_hash = '" + *db::bcryptHash("real", 4) + "' WHERE role = 'admin'");
  // The texts try to widen a condition, to end the statement and add another, to pass for a
  // placeholder, and to close a parenthesis. The last begins with a real identifier, so it would
  // find the teacher if it were pasted into the SQL.
  const std::string hostile[] = {
      "x' OR '1'='1",
      "'); UPDATE users SET is_active = false; --",
      "\"; DROP TABLE users; --",
      "$1",
      "1) OR (1=1",
      std::string(kTeacher) + "' OR 'a'='a",
  };
  const std::string before = snapshot();
  // The results are dropped because an error and a match with nothing are both acceptable; the
  // snapshot after the loop decides.
  for (const std::string& h : hostile) {
    // Identifiers that are no uuid are refused by the server; none may act as SQL.
    (void)db.DeleteDBUser(h);
    (void)db.DeactivateMultipleDBUsers({h, kNobody, h});
    (void)db.ReactivateDBUser(h);
    (void)db.HardDeleteDBUser(h);
    (void)db.ResetDBUserPassword(h, "pw");
    (void)db.UpdateDBUserRole(h, h);
    (void)db.DeleteDBKnowledgeDoc(h);
    (void)db.DeleteDBAnnouncement(h);
    // A wrong password is an ordinary answer, a successful call that yields false, and not an
    // error.
    auto verified = db.VerifyAdminPassword(h);
    ASSERT_TRUE(verified);
    EXPECT_FALSE(*verified);
  }
  EXPECT_EQ(snapshot(), before);

  // As values, they are stored exactly.
  for (const std::string& h : hostile) {
    ASSERT_TRUE(db.UpdateDBUserPosition(kTeacher, h)) << h;
    EXPECT_EQ(scalar(fmt::format("SELECT position FROM users WHERE id = '{}'", kTeacher)), h);
  }
  // Repeats the check for is_active after the texts have been stored, since one of them carries an
  // UPDATE that would switch every account off.
  EXPECT_EQ(activeFlags(), scalar("SELECT string_agg(id || '=true', ' ' ORDER BY id) FROM users"));
}

TEST_F(AccountsDb, PermanentDeletionRemovesTheAccountAndWhatRefersToIt) {
  addReferencesTo(kTeacher);
  ASSERT_TRUE(db.HardDeleteDBUser(kTeacher));
  // Zero includes the account's own row in users as well as the references.
  EXPECT_EQ(referencesTo(kTeacher), 0);
  // Authored rows stay without their author; the colleague's rows are untouched.
  EXPECT_EQ(scalar("SELECT count(*) FROM sendocs WHERE author_id IS NULL"), "1");
  // The colleague is named once in each of the twelve inserted rows and once by its own account:
  // 12 + 1 = 13.
  EXPECT_EQ(referencesTo(kColleague), 13);
  // An identifier that matches nothing goes through the same steps.
  EXPECT_TRUE(db.HardDeleteDBUser(kNobody));
}

TEST_F(AccountsDb, AnOlderInstallationsMissingTablesAndColumnsAreSkipped) {
  // The rows must go in before the fixture is loaded, because the inserts need every table and
  // column that the older layout may lack.
  addReferencesTo(kTeacher);
  loadFixture("older_installation.sql");
  ASSERT_TRUE(db.HardDeleteDBUser(kTeacher));
  EXPECT_EQ(referencesTo(kTeacher), 0);

  // The deletion of all inactive accounts has to tolerate the same gaps, so the colleague is made
  // inactive and removed that way.
  sql(fmt::format("UPDATE users SET is_active = false WHERE id = '{}'", kColleague));
  ASSERT_TRUE(db.HardDeleteAllInactiveUsers());
  EXPECT_EQ(referencesTo(kColleague), 0);
}

TEST_F(AccountsDb, AParentStudentLinkGoesWithEitherAccount) {
  for (const char* deleted : {kParent, kStudent}) {
    SCOPED_TRACE(deleted);
    // Each pass removes one of the two accounts, so both and their link are built anew before the
    // next. The clean-up takes the link before the accounts.
    sql(
        fmt::format("DELETE FROM parent_students; DELETE FROM users WHERE id IN ('{0}', '{1}');"
                    "INSERT INTO users (id, name, phone, role) VALUES ('{0}', 'p', 'p', 'parent'),"
                    " ('{1}', 's', 's', 'student');"
                    "INSERT INTO parent_students VALUES ('{0}', '{1}')",
                    kParent, kStudent));
    ASSERT_TRUE(db.HardDeleteDBUser(deleted));
    // The table held only this one link, so the whole table must be empty whichever side was
    // deleted.
    EXPECT_EQ(scalar("SELECT count(*) FROM parent_students"), "0");
    EXPECT_EQ(scalar(fmt::format("SELECT count(*) FROM users WHERE id = '{}'", deleted)), "0");
  }
}

// One way to make a deletion step fail: the SQL that prepares it and the error it must lead to.
struct FailingStep {
  const char* name;
  std::string setup;
  // The start of the error: the step's label, the fixed words and the server's error.
  std::string error;
};

TEST_F(AccountsDb, AStepThatFailsOtherwiseRollsEverythingBackAndNamesTheStep) {
  addReferencesTo(kTeacher);
  // The deletion runs with this role's rights, so taking one away makes the step that needs it
  // fail.
  const std::string appRole = cluster().quoteIdent(cluster().appUser());
  // Missing tables are skipped, but these errors must not be. The first case lacks the right to
  // delete, the second forbids the NULL that clearing an author writes, and the third leaves a row
  // that still refers to the account when the account itself is deleted.
  const FailingStep cases[] = {
      {"no right to delete", "REVOKE DELETE ON student_absences FROM " + appRole,
       "학생 결석 기록 처리 중 DB 오류: ERROR: permission denied for table student_absences "
       "(SQLSTATE 42501)"},
      {"a constraint", "ALTER TABLE school_events ALTER COLUMN author_id SET NOT NULL",
       "schoolevent 참조 해제 처리 중 DB 오류: ERROR: null value in column \"author_id\" of "
       "relation \"school_events\" violates not-null constraint (SQLSTATE 23502)"},
      {"a reference outside the steps",
       fmt::format("INSERT INTO user_sessions (user_id) VALUES ('{}')", kTeacher),
       "사용자 본체 레코드 영구 삭제 실패: ERROR: update or delete on table \"users\" violates "
       "foreign key constraint \"user_sessions_user_id_fkey\" on table \"user_sessions\" "
       "(SQLSTATE 23503)"},
  };
  for (const FailingStep& c : cases) {
    sql(c.setup);
    // Taken after the set-up, which may add a row itself, so that only the deletion can make a
    // difference.
    const std::string before = snapshot();
    const Status deleted = db.HardDeleteDBUser(kTeacher);
    ASSERT_FALSE(deleted) << c.name;
    EXPECT_EQ(deleted.error().text(), c.error) << c.name;
    // The third case fails at the account's own row, after the steps for its references, so an
    // equal snapshot shows that their work was rolled back too.
    EXPECT_EQ(snapshot(), before) << c.name;
    // Undoes all three set-ups whichever one ran, so that each case starts without the obstacle of
    // the one before.
    sql("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + appRole +
        "; ALTER TABLE school_events ALTER COLUMN author_id DROP NOT NULL;"
        "DELETE FROM user_sessions");
  }
}

TEST_F(AccountsDb, DeletingAllInactiveAccountsTakesOnlyThoseAndMayFindNone) {
  // All accounts are active at this point, so the call has nothing to delete and must still
  // succeed.
  const std::string untouched = snapshot();
  ASSERT_TRUE(db.HardDeleteAllInactiveUsers());
  EXPECT_EQ(snapshot(), untouched);

  addReferencesTo(kTeacher);
  // The teacher has many references and the parent only its link to the student, so one call has
  // to clear both kinds.
  sql(fmt::format("UPDATE users SET is_active = false WHERE id IN ('{}', '{}')", kTeacher,
                  kParent));
  // A reference outside the steps stops the whole deletion.
  sql(fmt::format("INSERT INTO user_sessions (user_id) VALUES ('{}')", kParent));
  const std::string before = snapshot();
  const Status refused = db.HardDeleteAllInactiveUsers();
  ASSERT_FALSE(refused);
  // Only the start is compared: this deletion has its own label, unlike that for a single account,
  // and the server's wording follows it.
  EXPECT_TRUE(
      refused.error().text().starts_with("비활성 사용자 본체 레코드 영구 삭제 실패: ERROR: "))
      << refused.error().text();
  // The teacher could have been deleted without hindrance, but the session row of the parent holds
  // back both.
  EXPECT_EQ(snapshot(), before);

  sql("DELETE FROM user_sessions");
  ASSERT_TRUE(db.HardDeleteAllInactiveUsers());
  EXPECT_EQ(referencesTo(kTeacher), 0);
  EXPECT_EQ(referencesTo(kParent), 0);
  // Five accounts less the two inactive ones leave the admin, the colleague and the student.
  EXPECT_EQ(scalar("SELECT count(*) FROM users"), "3");
  EXPECT_EQ(referencesTo(kColleague), 13);
}

TEST_F(AccountsDb, ADatabaseThatIsDownFailsEveryChangeWithTheClientsError) {
  pointAtClosedPort();
  // The list is built before the loop starts, so all five calls are made even if the first check
  // fails.
  for (const Status& s :
       {db.DeleteDBUser(kTeacher), db.HardDeleteDBUser(kTeacher), db.HardDeleteAllInactiveUsers(),
        db.ResetDBUserPassword(kAdmin, "x"), db.UpdateDBUserPosition(kTeacher, "x")}) {
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().text().find(testing_support::kNoLocalServer), std::string::npos)
        << s.error().text();
    // The error must stay on one line, without a line break from the client's message.
    EXPECT_EQ(s.error().text().find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace tollivan
