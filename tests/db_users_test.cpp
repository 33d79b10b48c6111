// The user listings against a real PostgreSQL: decryption, the parent's child data, NULLs,
// the master key as .env gives it, and the failures.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/bindings.h"
#include "db_test_support.h"

namespace tollivan {
namespace {

using testing_support::DbTest;

// The leading digit differs by kind of account (a admin, b teacher, c student, d parent), so
// sorting by id, as byId() does, gives exactly the order in which the expected list is written.
constexpr const char* kSchool = "5c0f0000-0000-4000-8000-000000000001";
constexpr const char* kAdmin = "a0000000-0000-4000-8000-000000000001";
constexpr const char* kTeacher = "b0000000-0000-4000-8000-000000000001";
constexpr const char* kStudent = "c0000000-0000-4000-8000-000000000001";
constexpr const char* kParent = "d0000000-0000-4000-8000-000000000001";
constexpr const char* kLoneParent = "d0000000-0000-4000-8000-000000000002";
constexpr const char* kGone = "e0000000-0000-4000-8000-000000000001";
// No schools row carries this id. The listing must still return the account, with the id kept and
// an empty school name.
constexpr const char* kLostSchool = "5c0f0000-0000-4000-8000-0000000000ff";

class UserListingDb : public DbTest {
 protected:
  // One account of each kind the page meets, with protected and plain values side by side.
  void addAccounts() {
    sql(fmt::format("INSERT INTO schools (id, name) VALUES ('{}', '한빛고등학교')", kSchool));
    // The half second checks that times come back in whole seconds: 14:07:09.5+09 is expected as
    // 14:07:09+09:00.
    insert(kAdmin, kSchool, seal("관리자"), seal("010-0000-0000"), "NULL", "admin", "0", "0",
           "NULL", "'F'", "'교장'", "'2024-03-05 14:07:09.5+09'");
    // A teacher whose number, gender, position, e-mail and creation time are all NULL.
    insert(kTeacher, kSchool, seal("김선생"), seal("010-1111-2222"), "NULL", "teacher", "3", "2",
           "NULL", "NULL", "NULL", "NULL");
    // A student with a protected e-mail next to a plain telephone number.
    insert(kStudent, kSchool, seal("이학생"), "'010-3333-4444'", seal("lee@school.kr"), "student",
           "3", "2", "17", "'M'", "NULL", "'2023-12-31 23:59:59+00'");
    // Parents' own grade and class are never read.
    insert(kParent, kSchool, seal("이부모"), seal("010-5555-6666"), "'plain@example.com'", "parent",
           "NULL", "NULL", "NULL", "NULL", "NULL", "'2024-01-02 03:04:05+09'");
    insert(kLoneParent, kLostSchool, seal("박부모"), seal("010-7777-8888"), "NULL", "parent",
           "NULL", "NULL", "NULL", "NULL", "NULL", "'2024-01-02 03:04:05+09'");
    // The empty school becomes SQL NULL in insert(), which the inactive listing must turn into
    // empty school fields.
    insert(kGone, "", seal("최퇴직"), seal("010-9999-0000"), "NULL", "teacher", "1", "1", "NULL",
           "NULL", "NULL", "'2022-06-01 09:00:00+09'");
    // insert() has no is_active column and new rows count as active, so the account is switched
    // off in a second step.
    sql(fmt::format("UPDATE users SET is_active = false WHERE id = '{}'", kGone));
    // This link is the parent's only source of grade, class, number and student name. The other
    // parent gets none and so shows zeros and an empty child name.
    sql(fmt::format("INSERT INTO parent_students VALUES ('{}', '{}')", kParent, kStudent));
  }

  // Values in SQL form: sealed values are quoted here, the others come quoted or as NULL.
  void insert(const char* id, const std::string& school, const std::string& name,
              const std::string& phone, const std::string& email, const char* role,
              const char* grade, const char* classNum, const char* number, const char* gender,
              const char* position, const char* createdAt) {
    // seal() returns bare text, which needs quotes; a value that starts with a quote or equals
    // NULL is already SQL and passes unchanged. Nothing is escaped, so a bare value must not
    // contain a quote itself.
    auto quoted = [](const std::string& v) {
      return v == "NULL" || v.starts_with('\'') ? v : "'" + v + "'";
    };
    // The placeholders without quotes take finished SQL, so the text NULL arrives as a real NULL.
    // Only id and role are quoted by the format string.
    sql(fmt::format(
        "INSERT INTO users (id, school_id, name, phone, email, role, grade, class_num, number, "
        "gender, position, created_at) VALUES ('{}', {}, {}, {}, {}, '{}', {}, {}, {}, {}, {}, {})",
        id, school.empty() ? "NULL" : "'" + school + "'", quoted(name), quoted(phone),
        quoted(email), role, grade, classNum, number, gender, position, createdAt));
  }
};

// The arguments are positional and follow DBUser's own order. Most are strings, so two swapped
// ones would still compile and only show up as a failed comparison.
DBUser user(const char* id, const char* schoolId, const char* schoolName, const char* name,
            const char* phone, const char* email, const char* role, std::int64_t grade,
            std::int64_t classNum, std::int64_t number, const char* gender, const char* position,
            const char* studentName, bool active, const char* createdAt) {
  return DBUser{id,       schoolId, schoolName, name,     phone,       email,  role,     grade,
                classNum, number,   gender,     position, studentName, active, createdAt};
}

// Works on its own copy and makes the comparison independent of the listing's order, which has a
// test of its own.
std::vector<DBUser> byId(std::vector<DBUser> users) {
  std::sort(users.begin(), users.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
  return users;
}

TEST_F(UserListingDb, ActiveAccountsComeDecryptedWithTheirChildAndDefaults) {
  addAccounts();
  auto listed = db.GetDBUsers();
  ASSERT_TRUE(listed) << listed.error().text();
  // Two layers are checked: the result tells whether the query worked, the optional inside it
  // whether there is a list at all. Dereferencing twice is valid only after both.
  ASSERT_TRUE(listed->has_value());

  // NULL numbers are expected as 0 and NULL texts as "". The student's time was stored as 23:59:59
  // UTC on 31 December; nine hours later it is 08:59:59 on 1 January. The first parent's 3, 2 and
  // 17 are the student's values, since the parent's own are NULL.
  const std::vector<DBUser> expected{
      user(kAdmin, kSchool, "한빛고등학교", "관리자", "010-0000-0000", "", "admin", 0, 0, 0, "F",
           "교장", "", true, "2024-03-05T14:07:09+09:00"),
      user(kTeacher, kSchool, "한빛고등학교", "김선생", "010-1111-2222", "", "teacher", 3, 2, 0, "",
           "", "", true, ""),
      user(kStudent, kSchool, "한빛고등학교", "이학생", "010-3333-4444", "lee@school.kr", "student",
           3, 2, 17, "M", "", "", true, "2024-01-01T08:59:59+09:00"),
      user(kParent, kSchool, "한빛고등학교", "이부모", "010-5555-6666", "plain@example.com",
           "parent", 3, 2, 17, "", "", "이학생", true, "2024-01-02T03:04:05+09:00"),
      user(kLoneParent, kLostSchool, "", "박부모", "010-7777-8888", "", "parent", 0, 0, 0, "", "",
           "", true, "2024-01-02T03:04:05+09:00"),
  };
  EXPECT_EQ(Json(byId(**listed)), Json(byId(expected)));
}

TEST_F(UserListingDb, UsersComeByRoleThenInKoreanOrderOfTheirNames) {
  sql(fmt::format("INSERT INTO schools (id, name) VALUES ('{}', '한빛고등학교')", kSchool));
  // Stored in an order that neither their names nor their ciphertexts follow.
  const std::vector<std::pair<const char*, const char*>> accounts{
      {"하늘", "teacher"}, {"가람", "teacher"},   {"다온", "student"},
      {"나래", "teacher"}, {"김하늘", "teacher"}, {"바다", "admin"}};
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    // The index fills the last digit of the id's final group, so this pattern holds for at most
    // ten accounts (0 to 9).
    insert(fmt::format("f0000000-0000-4000-8000-00000000000{}", i).c_str(), kSchool,
           seal(accounts[i].first), seal("010-0000-0000"), "NULL", accounts[i].second, "1", "1",
           "NULL", "NULL", "NULL", "NULL");
  }
  auto listed = db.GetDBUsers();
  ASSERT_TRUE(listed) << listed.error().text();
  std::vector<std::string> order;
  for (const DBUser& u : **listed) order.push_back(u.Role + " " + u.Name);
  // Roles come in alphabetical order, then names within a role: 가람, 김하늘, 나래, 하늘. The database
  // holds only ciphertexts of the names, so sorting by the stored column could not give this
  // order.
  EXPECT_EQ(order, (std::vector<std::string>{"admin 바다", "student 다온", "teacher 가람",
                                             "teacher 김하늘", "teacher 나래", "teacher 하늘"}));
}

TEST_F(UserListingDb, InactiveAccountsAreListedApartAndEmptyListsAreNull) {
  // Calls go through the operation table, because the point is the JSON the page receives: null
  // for an empty list, not an empty array.
  bridge::OperationTable table;
  registerOperations(pageApp(), table);
  auto none = table.invoke("GetInactiveDBUsers", Json::array());
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->is_null());
  auto noneActive = table.invoke("GetDBUsers", Json::array());
  ASSERT_TRUE(noneActive) << noneActive.error().text();
  EXPECT_TRUE(noneActive->is_null());

  addAccounts();
  auto inactive = table.invoke("GetInactiveDBUsers", Json::array());
  ASSERT_TRUE(inactive) << inactive.error().text();
  // The doubled braces are fmt's escape for literal ones; the single pair takes the id. The array
  // holds one object, so an active account slipping in would fail the comparison too.
  EXPECT_EQ(*inactive, Json::parse(fmt::format(R"([{{
      "id": "{}", "school_id": "", "school_name": "", "name": "최퇴직",
      "phone": "010-9999-0000", "email": "", "role": "teacher", "grade": 1, "class_num": 1,
      "number": 0, "gender": "", "position": "", "student_name": "", "is_active": false,
      "created_at": "2022-06-01T09:00:00+09:00"}}])",
                                               kGone)));
}

struct KeyCase {
  const char* name;
  // The .env lines that hold the key; "{key}" stands for the right key.
  std::string lines;
  // When false, the listing still succeeds and the name comes back as the stored ciphertext.
  bool decrypted;
};

TEST_F(UserListingDb, TheMasterKeyIsTakenAsDotEnvGivesIt) {
  const std::string stored = seal("정보보호");
  insert(kAdmin, "", stored, "'010'", "NULL", "admin", "0", "0", "NULL", "NULL", "NULL", "NULL");
  // Two hex digits for each character turn the 32-character key into 64 characters, a form that
  // must not be accepted as the key.
  std::string hex;
  for (unsigned char c : key()) hex += fmt::format("{:02x}", c);
  // In the case with two lines, the first value is one character short (31), so the following line
  // must supply the key. The last case has the right length but the wrong content.
  const KeyCase cases[] = {
      {"no key", "", false},
      {"double quotes", "AES_MASTER_KEY=\"" + key() + "\"\n", true},
      {"single quotes and trailing spaces", "AES_MASTER_KEY='" + key() + "'   \n", true},
      {"leading spaces and CRLF", "AES_MASTER_KEY=  " + key() + "\r\n", true},
      {"a later line with 32 characters",
       "AES_MASTER_KEY=" + key().substr(1) + "\nAES_MASTER_KEY=" + key() + "\n", true},
      {"64 hexadecimal characters of the key", "AES_MASTER_KEY=" + hex + "\n", false},
      {"space before the equals sign", "AES_MASTER_KEY =" + key() + "\n", false},
      {"indented line", " AES_MASTER_KEY=" + key() + "\n", false},
      {"another key", "AES_MASTER_KEY=" + std::string(32, 'x') + "\n", false},
  };
  for (const KeyCase& c : cases) {
    // The empty override writes "AES_MASTER_KEY=" before the case's own lines. So every case that
    // decrypts also shows that an earlier empty entry does not hide a later usable one.
    writeEnv({{"AES_MASTER_KEY", ""}}, c.lines);
    auto listed = db.GetDBUsers();
    ASSERT_TRUE(listed && listed->has_value()) << c.name;
    EXPECT_EQ((**listed)[0].Name, c.decrypted ? "정보보호" : stored) << c.name;
  }
}

TEST_F(UserListingDb, AnUnreadableRowFailsTheWholeListing) {
  addAccounts();
  // The role matters here: the parents have NULL grades as well and list without trouble, while a
  // teacher's own grade is read. The four other readable rows must not come back as a partial
  // list.
  sql(fmt::format("UPDATE users SET grade = NULL WHERE id = '{}'", kTeacher));
  auto listed = db.GetDBUsers();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().text(), "read column \"grade\": cannot convert NULL to an integer");
}

TEST_F(UserListingDb, ServerErrorsReachThePageOnOneLineWithTheirCode) {
  sql("DROP TABLE parent_students; DROP TABLE users CASCADE");
  auto missing = db.GetDBUsers();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "ERROR: relation \"users\" does not exist (SQLSTATE 42P01)");

  // The same db object is used again after .env is rewritten, so the second call has to pick up
  // the new settings.
  pointAtClosedPort();
  auto down = db.GetInactiveDBUsers();
  ASSERT_FALSE(down);
  EXPECT_NE(down.error().text().find(testing_support::kNoLocalServer), std::string::npos)
      << down.error().text();
  EXPECT_EQ(down.error().text().find('\n'), std::string::npos) << down.error().text();
}

TEST_F(UserListingDb, BothListingsRunAtOnceOnTheirOwnConnections) {
  addAccounts();
  // Both threads count into this, hence the atomic. It is checked once, after the joins.
  std::atomic<int> failures{0};
  auto repeat = [&](bool active) {
    for (int i = 0; i < 5; ++i) {
      auto listed = active ? db.GetDBUsers() : db.GetInactiveDBUsers();
      // The sizes differ on purpose: five active accounts against one inactive, so a result that
      // reached the wrong thread would be counted as a failure.
      if (!listed || !listed->has_value() || (*listed)->size() != (active ? 5u : 1u)) ++failures;
    }
  };
  std::thread a(repeat, true);
  std::thread b(repeat, false);
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace tollivan
