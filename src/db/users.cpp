#include "db/users.h"

#include <algorithm>
#include <tuple>

#include "db/connection.h"
#include "db/pg_time.h"
#include "db/protected_value.h"

namespace tollivan {

namespace db {

namespace {

std::string listingStatement(std::string_view filter) {
  // For a parent, each of the child's values comes from its own subquery: the first link row
  // the database finds, with nothing tying the four to the same child.
  std::string sql =
      "SELECT u.id, u.school_id, COALESCE(s.name, ''), u.name, u.phone, "
      "COALESCE(u.email, '') as email, u.role, "
      "CASE WHEN u.role = 'parent' THEN COALESCE((SELECT student.grade FROM parent_students ps "
      "JOIN users student ON ps.student_id = student.id WHERE ps.parent_id = u.id LIMIT 1), 0) "
      "ELSE u.grade END as grade, "
      "CASE WHEN u.role = 'parent' THEN COALESCE((SELECT student.class_num FROM parent_students ps "
      "JOIN users student ON ps.student_id = student.id WHERE ps.parent_id = u.id LIMIT 1), 0) "
      "ELSE u.class_num END as class_num, "
      "CASE WHEN u.role = 'parent' THEN COALESCE((SELECT student.number FROM parent_students ps "
      "JOIN users student ON ps.student_id = student.id WHERE ps.parent_id = u.id LIMIT 1), 0) "
      "ELSE COALESCE(u.number, 0) END as number, "
      "COALESCE(u.gender, '') as gender, COALESCE(u.position, '') as position, "
      "(SELECT student.name FROM parent_students ps JOIN users student ON ps.student_id = "
      "student.id WHERE ps.parent_id = u.id LIMIT 1) as student_name, "
      "u.is_active, u.created_at "
      "FROM users u LEFT JOIN schools s ON u.school_id = s.id ";
  sql += filter;
  sql += " ORDER BY u.role, u.name";
  return sql;
}

// One row into a record, before decryption. Every column but the school, the child's name
// and the creation time must hold a value.
Result<DBUser> readUser(const Rows& row) {
  DBUser u;
  auto text = [&](int col, std::string& into) -> Status {
    auto v = row.textValue(col);
    if (!v) return v.error();
    into = std::move(*v);
    return ok();
  };
  auto integer = [&](int col, std::int64_t& into) -> Status {
    auto v = row.intValue(col);
    if (!v) return v.error();
    into = *v;
    return ok();
  };
  for (Status s : {text(0, u.ID), text(2, u.SchoolName), text(3, u.Name), text(4, u.Phone),
                   text(5, u.Email), text(6, u.Role), integer(7, u.Grade), integer(8, u.ClassNum),
                   integer(9, u.Number), text(10, u.Gender), text(11, u.Position)}) {
    if (!s) return s.error();
  }
  u.SchoolID = row.textOrEmpty(1);
  u.StudentName = row.textOrEmpty(12);
  auto active = row.boolValue(13);
  if (!active) return active.error();
  u.IsActive = *active;
  if (!row.isNull(14)) {
    auto created = rfc3339FromPg(row.text(14));
    if (!created) {
      return row.scanError(14, "cannot convert \"" + std::string(row.text(14)) + "\" to a time");
    }
    u.CreatedAt = std::move(*created);
  }
  return u;
}

}  // namespace

const std::string& userListingStatement(bool active) {
  static const std::string kActive = listingStatement("WHERE u.is_active = true");
  static const std::string kInactive = listingStatement("WHERE u.is_active = false");
  return active ? kActive : kInactive;
}

Result<DBUserList> listUsers(const std::string& backendDir, bool active) {
  auto conn = getDBConn(backendDir);
  if (!conn) return conn.error();
  auto rows = conn->query(userListingStatement(active));
  if (!rows) return rows.error();
  Decryptor decryptor(backendDir);
  std::vector<DBUser> users;
  while (rows->next()) {
    auto user = readUser(*rows);
    if (!user) return user.error();
    if (!rows->isNull(12)) user->StudentName = decryptor.decrypt(user->StudentName);
    user->Email = decryptor.decrypt(user->Email);
    user->Name = decryptor.decrypt(user->Name);
    user->Phone = decryptor.decrypt(user->Phone);
    users.push_back(std::move(*user));
  }
  // The names are stored encrypted, so the database's order is the ciphertext's: the list
  // is ordered here, by role and then by name. Hangul syllables' code points, and so their
  // UTF-8 bytes, follow 가나다 order.
  std::ranges::stable_sort(users, [](const DBUser& a, const DBUser& b) {
    return std::tie(a.Role, a.Name) < std::tie(b.Role, b.Name);
  });
  if (users.empty()) return DBUserList{};
  return DBUserList{std::move(users)};
}

}  // namespace db
}  // namespace tollivan
