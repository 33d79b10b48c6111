// The administrator password check, the school name and the connection itself against a
// real PostgreSQL.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/password_hash.h"
#include "db_test_support.h"

namespace tollivan {
namespace {

using testing_support::DbTest;

// The helpers paste values into SQL text and fold a series of password checks into one string, so
// a single comparison covers each answer and its order.
class AdminDb : public DbTest {
 protected:
  // Cost 4 is the lowest bcrypt allows and keeps the many hashes quick. A failure is thrown
  // because gtest's ASSERT macros need a function returning void. Callers put the result between
  // single quotes unescaped, which works because bcrypt's text form holds no quote.
  std::string hashOf(const std::string& password) {
    auto hash = db::bcryptHash(password, 4);
    if (!hash) throw std::runtime_error(hash.error().text());
    return *hash;
  }
  // hashSql is an SQL expression, not a value, so the caller brings the quotes for a text.
  // is_active is not named and takes the schema's default.
  void addAdmin(const std::string& hashSql) {
    sql("INSERT INTO users (name, phone, role, grade, class_num, password_hash) "
        "VALUES ('n', 'p', 'admin', 0, 0, " +
        hashSql + ")");
  }
  // The answers for each password, as "password=true|false|error".
  std::string answers(const std::vector<std::string>& passwords) {
    std::string out;
    for (const std::string& p : passwords) {
      auto v = db.VerifyAdminPassword(p);
      // Each entry ends with a space, so the expected strings do too, and an empty password shows
      // as "=false ". The word "error" keeps a failed check apart from a wrong password.
      out += p + "=" + (v ? (*v ? "true" : "false") : "error") + " ";
    }
    return out;
  }
};

TEST_F(AdminDb, TheAdministratorsPasswordOpensAndNothingElseDoes) {
  // A teacher's password is never asked.
  sql("INSERT INTO users (name, phone, role, grade, class_num, password_hash) "
      "VALUES ('n', 'p', 'teacher', 1, 1, '" +
      hashOf("teacher") + "')");
  addAdmin("'" + hashOf("비밀 번호!") + "'");
  // The second password lacks only the final "!" of the right one, and the third matches a stored
  // hash, but that of a teacher.
  EXPECT_EQ(answers({"비밀 번호!", "비밀 번호", "teacher", ""}),
            "비밀 번호!=true 비밀 번호=false teacher=false =false ");

  // An empty stored hash must not be opened by an empty password.
  sql("UPDATE users SET password_hash = '' WHERE role = 'admin'");
  EXPECT_EQ(answers({"", "비밀 번호!"}), "=false 비밀 번호!=false ");
  // The password asked equals the stored text exactly, so a plain comparison would answer true. A
  // malformed hash has to count as no match and not as an error.
  sql("UPDATE users SET password_hash = 'not a bcrypt hash' WHERE role = 'admin'");
  EXPECT_EQ(answers({"not a bcrypt hash"}), "not a bcrypt hash=false ");

  // An account without a hash is passed over: no error, and nothing it could match.
  sql("UPDATE users SET password_hash = NULL WHERE role = 'admin'");
  EXPECT_EQ(answers({"x", ""}), "x=false =false ");
}

TEST_F(AdminDb, TheFallbackHashServesOnlyWhileThereIsNoAdministrator) {
  // With no users and no fallback line in the .env from SetUp, the answer is false and not an
  // error.
  EXPECT_EQ(answers({"", "spare"}), "=false spare=false ");

  // The spaces around the equals sign must not become part of the hash, or "spare" would not
  // match.
  writeEnv({}, "ADMIN_FALLBACK_PASSWORD_HASH = " + hashOf("spare") + "\n");
  EXPECT_EQ(answers({"spare", "other"}), "spare=true other=false ");

  // An empty setting counts as no fallback, even for an empty password.
  writeEnv({}, "ADMIN_FALLBACK_PASSWORD_HASH=\n");
  EXPECT_EQ(answers({"spare", ""}), "spare=false =false ");

  // The fallback is still configured here, but an administrator with a hash takes its place.
  writeEnv({}, "ADMIN_FALLBACK_PASSWORD_HASH=" + hashOf("spare") + "\n");
  addAdmin("'" + hashOf("real") + "'");
  EXPECT_EQ(answers({"spare", "real"}), "spare=false real=true ");
}

TEST_F(AdminDb, AnyActiveAdministratorsPasswordOpensAndHashlessRowsAreSkipped) {
  struct Admin {
    bool active;
    std::optional<std::string> password;  // nullopt: a NULL hash; "": an empty text
  };
  // answers is in the form the helper answers() builds, trailing space included.
  struct Case {
    const char* name;
    std::vector<Admin> admins;  // in the order stored: today's first row is the one asked
    bool fallback;              // whether .env holds a fallback hash of "spare"
    std::vector<std::string> asked;
    std::string answers;
    // A usable fallback counts as present even when no active administrator has a hash. Only the
    // last case, with a deactivated account, a NULL hash and no fallback, is absent.
    db::AdminPasswordPresence presence;
  };
  using enum db::AdminPasswordPresence;
  const Case cases[] = {
      {"a deactivated administrator opens nothing",
       {{false, "gone"}, {true, "kept"}},
       false,
       {"gone", "kept"},
       "gone=false kept=true ",
       kPresent},
      {"every active administrator opens",
       {{true, "one"}, {true, "two"}},
       false,
       {"one", "two", "three"},
       "one=true two=true three=false ",
       kPresent},
      {"rows without a hash are passed over",
       {{true, std::nullopt}, {true, ""}, {true, "kept"}},
       false,
       {"kept", ""},
       "kept=true =false ",
       kPresent},
      {"the fallback serves while no active administrator has a hash",
       {{false, "gone"}, {true, std::nullopt}, {true, ""}},
       true,
       {"spare", "gone", ""},
       "spare=true gone=false =false ",
       kPresent},
      {"the fallback gives way to an active administrator's hash",
       {{true, std::nullopt}, {true, "real"}},
       true,
       {"spare", "real"},
       "spare=false real=true ",
       kPresent},
      {"nothing to check against",
       {{false, "gone"}, {true, std::nullopt}},
       false,
       {"gone", ""},
       "gone=false =false ",
       kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so the accounts of the case before must go first.
    sql("DELETE FROM users");
    for (const Admin& admin : c.admins) {
      // fmt writes the bool as true or false, which SQL reads as is. The missing password is
      // tested before it is dereferenced: {true, nullopt} ends in "true, NULL)", and an empty text
      // in "true, '')".
      sql(fmt::format(
          "INSERT INTO users (name, phone, role, grade, class_num, is_active, password_hash) "
          "VALUES ('n', 'p', 'admin', 0, 0, {}, {})",
          admin.active,
          !admin.password           ? "NULL"
          : admin.password->empty() ? "''"
                                    : "'" + hashOf(*admin.password) + "'"));
    }
    // The file is rewritten without a fallback too, otherwise the hash from the case before would
    // remain and the last case would not be absent.
    writeEnv({}, c.fallback ? "ADMIN_FALLBACK_PASSWORD_HASH=" + hashOf("spare") + "\n" : "");
    EXPECT_EQ(answers(c.asked), c.answers);
    EXPECT_EQ(db.adminPasswordPresence(), c.presence);
  }
}

TEST_F(AdminDb, TheSchoolNameOrItsStandIn) {
  struct Case {
    // The text after VALUES; an empty one inserts no row at all.
    const char* rows;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {"", std::string("학교 미지정")},
      {"('한빛고등학교')", std::string("한빛고등학교")},
      {"('')", std::string("")},
      {"(NULL)", fail("read column \"name\": cannot convert NULL to a text")},
  };
  for (const Case& c : cases) {
    sql("DELETE FROM schools");
    if (*c.rows != '\0') sql(std::string("INSERT INTO schools (name) VALUES ") + c.rows);
    auto name = db.GetSchoolName();
    // This must stop the test on a mismatch, because the next comparison takes the value or the
    // error from each side by its own state.
    ASSERT_EQ(name.has_value(), c.expected.has_value()) << c.rows;
    EXPECT_EQ(name ? *name : name.error().text(),
              c.expected ? *c.expected : c.expected.error().text())
        << c.rows;
  }
}

TEST_F(AdminDb, ADatabaseThatIsDownIsAnErrorNotAWrongPassword) {
  writeEnv({}, "ADMIN_FALLBACK_PASSWORD_HASH=" + hashOf("spare") + "\n");
  pointAtClosedPort();
  auto verified = db.VerifyAdminPassword("spare");
  ASSERT_FALSE(verified);
  auto name = db.GetSchoolName();
  ASSERT_FALSE(name);
  for (const std::string& text : {verified.error().text(), name.error().text()}) {
    // The socket's path in the message shows that a local DB_HOST was tried through the socket and
    // not over TCP.
    EXPECT_TRUE(text.starts_with("connection to server on socket \"" +
                                 cluster().socketDir().string() + "/.s.PGSQL."))
        << text;
    EXPECT_NE(text.find(testing_support::kNoLocalServer), std::string::npos) << text;
    // libpq's connection messages can span lines; the error's text has to be a single one.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

TEST_F(AdminDb, OpeningContactsNobodyAndTheFirstStatementConnects) {
  testing_support::ClosedPort closed;
  DbSettings unreachable = cluster().appSettings(dbname());
  unreachable.port = std::to_string(closed.port());
  db::Connection conn(unreachable);  // no error can happen here
  // The constructor has no way to report a failure, so the connection error arrives with the first
  // statement.
  const Status first = conn.exec("SELECT 1");
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().text().find(testing_support::kNoLocalServer), std::string::npos);

  // The test's login, password and database name hold quotes, spaces and backslashes.
  auto opened = db::getDBConn();
  ASSERT_TRUE(opened);
  auto rows = opened->query("SELECT current_user, current_database()");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_TRUE(rows->next());
  // The server's own view of the names proves that their special characters survived the way
  // through .env and the connection settings.
  EXPECT_EQ(rows->text(0), cluster().appUser());
  EXPECT_EQ(rows->text(1), dbname());
}

TEST_F(AdminDb, RowsFetchedBeforeALaterFailureStayReadable) {
  auto conn = db::getDBConn();
  ASSERT_TRUE(conn);
  {
    // The series gives 1 and 2, then divides by zero at 3. Using g - g instead of a constant 0
    // leaves the division to be computed row by row, so the failure comes after two good rows.
    auto rows = conn->query(
        "SELECT CASE WHEN g < 3 THEN g ELSE 1 / (g - g) END FROM generate_series(1, 5) g");
    ASSERT_TRUE(rows) << rows.error().text();
    std::vector<std::string> seen;
    while (rows->next()) seen.emplace_back(rows->text(0));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
    // next() returns false at the end of the rows and on a failure alike; fetchError() tells the
    // two apart.
    ASSERT_TRUE(rows->fetchError());
    EXPECT_EQ(rows->fetchError()->text(), "ERROR: division by zero (SQLSTATE 22012)");
  }
  // The session is usable afterwards, and a statement that fails at once is an error.
  EXPECT_TRUE(conn->exec("SELECT 1"));
  // This fails before there is a row, so query() itself returns the error.
  auto failed = conn->query("SELECT 1 / 0");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "ERROR: division by zero (SQLSTATE 22012)");
}

TEST_F(AdminDb, AnEmptyPasswordSettingGivesTheServerNoPassword) {
  writeEnv({{"DB_PASSWORD", ""}});
  auto name = db.GetSchoolName();
  ASSERT_FALSE(name);
  // The message is the client's: the server asked for a password and there was none to send, which
  // differs from a refused wrong one.
  EXPECT_NE(name.error().text().find("no password supplied"), std::string::npos)
      << name.error().text();
}

}  // namespace
}  // namespace tollivan
